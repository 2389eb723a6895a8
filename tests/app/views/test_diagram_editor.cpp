/*
 * Tests of TDmKxDiagramEditor. The first three cover where it looks for diagram libraries, which
 * is a folder derived from the executable name set through KxApp_SetExeFileName, and which .dgo
 * files it lists from there. Two more cover a second instance: the global DmKxDiagramEditor keeps
 * pointing to the first, and an error box appears, with the splash screen hidden before it. The
 * last two cover how the editor creates, shows and hides blocks in the diagram it holds as
 * DgrTarget, and how a designer diagram hands its changes back.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>

#include "KxAppEnv.h"
#include "KxDiagram.h"
#include "KxScriptedDialogs.h"
#include "KxTestSupport.h"
#include "UDmKxBasic.h"
#include "UDmKxDiagramEditor.h"

TEST(DiagramEditor, LibraryFolderBesideTheExecutable) {
  // The folder is "Libraries" beside the executable's directory: "/opt/zpx/ZpxReader" gives
  // "/opt/zpx/Libraries", and a program at the root gives "/Libraries".
  EXPECT_EQ(KxDgr_LibraryFolder("/opt/zpx/ZpxReader"), "/opt/zpx/Libraries");
  EXPECT_EQ(KxDgr_LibraryFolder("/ZpxReader"), "/Libraries");
}

TEST(DiagramEditor, LoadsTheLibraryFilesOfItsFolder) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The editor reads this name when it is constructed, so the name must be set before each editor
  // in the test is made.
  KxApp_SetExeFileName(dir.path() + "/ZpxReader");
  {
    TDmKxDiagramEditor editor;  // no folder: no libraries, no error
    // The folder is reported even though it does not exist yet.
    EXPECT_EQ(editor.LibraryFolder(), dir.path() + "/Libraries");
    EXPECT_TRUE(editor.Libraries().isEmpty());
  }
  ASSERT_TRUE(KxTest_WriteFile(dir.path() + "/Libraries/Shapes.dgo", "x"));
  ASSERT_TRUE(KxTest_WriteFile(dir.path() + "/Libraries/Arrows.dgo", "x"));
  ASSERT_TRUE(KxTest_WriteFile(dir.path() + "/Libraries/notes.txt", "x"));
  {
    TDmKxDiagramEditor editor;
    // Arrows comes before Shapes although Shapes was written first, and notes.txt is left out
    // because only .dgo files count.
    EXPECT_EQ(editor.Libraries(), QStringList({dir.path() + "/Libraries/Arrows.dgo",
                                               dir.path() + "/Libraries/Shapes.dgo"}));
  }
  // The executable name is cleared so later tests start without it.
  KxApp_SetExeFileName(QString());
}

TEST(DiagramEditor, AnInstalledProgramFindsItsLibrariesWithItsSharedFiles) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // <prefix>/bin/ZpxReader with the libraries in <prefix>/share/zpxreader/Libraries.
  KxApp_SetExeFileName(dir.path() + "/usr/bin/ZpxReader");
  const QString installed = dir.path() + "/usr/share/zpxreader/Libraries";
  ASSERT_TRUE(KxTest_WriteFile(installed + "/Shapes.dgo", "x"));
  {
    TDmKxDiagramEditor editor;
    // With no Libraries folder beside bin, the editor uses share/zpxreader/Libraries under the
    // common prefix.
    EXPECT_EQ(editor.LibraryFolder(), installed);
    EXPECT_EQ(editor.Libraries(), QStringList({installed + "/Shapes.dgo"}));
  }
  // A folder beside the program (a build, or a copy kept together) comes first.
  ASSERT_TRUE(KxTest_WriteFile(dir.path() + "/usr/bin/Libraries/Mine.dgo", "x"));
  {
    TDmKxDiagramEditor editor;
    // Once bin/Libraries exists it is chosen, and only its files are listed, not the installed
    // ones.
    EXPECT_EQ(editor.LibraryFolder(), dir.path() + "/usr/bin/Libraries");
    EXPECT_EQ(editor.Libraries(), QStringList({dir.path() + "/usr/bin/Libraries/Mine.dgo"}));
  }
  KxApp_SetExeFileName(QString());
}

TEST(DiagramEditor, SecondInstanceIsReportedAndGoesOn) {
  TDmKxDiagramEditor first;
  EXPECT_EQ(DmKxDiagramEditor, &first);
  EXPECT_EQ(first.objectName(), "DmKxDiagramEditor");
  {
    TKxScriptedDialogs dialogs;
    // The scripted dialogs answer mrOk to exactly this message.
    dialogs.Answer(mrOk, "DmKxBasic: Module already loaded");
    TDmKxDiagramEditor second;
    // Constructing the second instance leaves the global pointing at the first.
    EXPECT_EQ(DmKxDiagramEditor, &first);
    ASSERT_EQ(dialogs.Messages().size(), 1);
    EXPECT_EQ(dialogs.Messages()[0].Type, TMsgDlgType::mtError);
    EXPECT_EQ(dialogs.Messages()[0].Buttons, TMsgDlgButtons(mbOK));
  }
  // Destroying the second instance does not clear the global either.
  EXPECT_EQ(DmKxDiagramEditor, &first);
}

TEST(DiagramEditor, SecondInstanceHidesTheSplashBeforeItsBox) {
  // A splash screen showing its splash page.
  struct Splash : QWidget, IKxAboutWindow {
    void About_ShowSplashPage() override {}
    void About_ShowLogPage() override {}
    void About_ShowAboutPage() override {}
    bool About_SplashPageVisible() const override { return true; }
  };
  TDmKxDiagramEditor first;
  auto splash = std::make_unique<Splash>();
  splash->show();
  KxBase_FrmAbout = splash.get();
  KxBase_SetSplashWaitMs(0);
  // Looks at the splash when the box comes.
  struct Boxes : IKxDialogService {
    Splash* splash = nullptr;
    QStringList shown;
    bool splashHidden = false;
    int MessageDlg(const QString& msg, TMsgDlgType, TMsgDlgButtons, const QString&) override {
      shown << msg;
      // This records whether the splash was already hidden at the moment the box was raised.
      splashHidden = splash->isHidden();
      return mrOk;
    }
    bool OpenFile(TKxFileDialogRequest&) override { return false; }
    bool SaveFile(TKxFileDialogRequest&) override { return false; }
  } boxes;
  boxes.splash = splash.get();
  // KxDialogs_Set returns the service it replaces, and the test puts that service back afterwards.
  IKxDialogService* previous = KxDialogs_Set(&boxes);
  { TDmKxDiagramEditor second; }
  KxDialogs_Set(previous);
  EXPECT_EQ(boxes.shown, QStringList{"DmKxBasic: Module already loaded"});
  EXPECT_TRUE(boxes.splashHidden) << "the box must not hide behind the splash";
  KxBase_FrmAbout.clear();
  KxBase_SetSplashWaitMs(2100);
}

TEST(DiagramEditor, BargraphShowsBlocksUpToTheValue) {
  TDmKxDiagramEditor editor;
  TKxDiagram diagram;
  // Without a DgrTarget, SetBargraph returns without touching anything.
  editor.SetBargraph({"poly", 0, 0, 100, 10}, 50);  // no target: nothing happens
  editor.DgrTarget = &diagram;
  // This creates poly0 to poly9 from the base rect, each 12 pixels further right, so poly3 starts
  // at 10 + 3 × 12 = 46.
  editor.ShapeCreate_RectN("poly", 0, Qt::black, 10, 0, 12, 0, 0, 0, QRect(10, 200, 10, 30));
  ASSERT_EQ(diagram.BlockCount(), 10);
  EXPECT_EQ(diagram.Block(3).Name, "poly3");
  EXPECT_EQ(diagram.Block(3).Rect, QRectF(46, 200, 10, 30));

  auto shown = [&] {
    int n = 0;
    for (int i = 0; i < diagram.BlockCount(); ++i) n += diagram.Block(i).Visible;
    return n;
  };
  // Thresholds 0, 10, ..., 90: bar i shows when the value reaches it.
  const std::pair<double, int> cases[] = {{-1, 0}, {0, 1},   {9.99, 1}, {10, 2},
                                          {55, 6}, {90, 10}, {1000, 10}};
  for (auto [value, count] : cases) {
    editor.SetBargraph({"poly", 0, 0, 100, 10}, value);
    EXPECT_EQ(shown(), count) << value;
  }
  // A missing block ends the walk: blocks after it keep their state.
  editor.SetBargraph({"poly", 5, 0, 100, 10}, -1);
  EXPECT_EQ(shown(), 5);
  editor.SetBargraph({"poly", 0, 0, 100, 0}, 50);  // no bars, no division
  // A bar count of 0 changes nothing: the same five blocks stay shown.
  EXPECT_EQ(shown(), 5);
}

TEST(DiagramEditor, RectangleShapesAndDesignerHandOver) {
  TDmKxDiagramEditor editor;
  TKxDiagram target;
  editor.ShapeCreate_Rect("lost", QRect(0, 0, 5, 5), Qt::red, 0);  // no target
  // EditorExecute makes the given diagram the target, so the earlier "lost" shape went nowhere.
  editor.EditorExecute(&target);
  EXPECT_EQ(editor.DgrTarget.data(), &target);
  editor.ShapeCreate_Rect("bar", QRect(10, 20, 30, 40), Qt::red, 15);
  ASSERT_EQ(target.BlockCount(), 1);
  const TKxDgrBlock& b = target.Block(0);
  // The outline is closed with five points, first equal to last, and the points are local to the
  // rect: point 2 is (width, height).
  EXPECT_EQ(b.Points.size(), 5);
  EXPECT_EQ(b.Points.first(), b.Points.last());
  EXPECT_EQ(b.Points[2], QPointF(30, 40));
  EXPECT_EQ(b.MinSize, QSizeF(2, 2));
  EXPECT_EQ(b.RotationCenter, QPointF(0, 50));
  EXPECT_EQ(b.Angle, 15);
  EXPECT_EQ(b.Color, QColor(Qt::red));
  EXPECT_TRUE(b.Visible);

  // This creates three blocks starting at index 1, each turned 90 degrees further: arc1 lies 100
  // right of the base rect, arc2 lies 100 below it, and arc3 has an angle of 180.
  editor.ShapeCreate_RectN("arc", 1, Qt::blue, 3, 0, 0, 100, 90, 0, QRect(200, 200, 4, 4));
  EXPECT_EQ(target.FindBlock("arc1")->Rect.topLeft(), QPointF(300, 200));
  EXPECT_EQ(target.FindBlock("arc2")->Rect.topLeft(), QPointF(200, 300));
  EXPECT_EQ(target.FindBlock("arc3")->Angle, 180);

  TKxDiagram designer;
  // The designer receives all four target blocks (bar and three arcs), and closing the designer
  // writes its visibility back to the target.
  editor.EvCreateDesigner(&designer);
  EXPECT_EQ(designer.BlockCount(), 4);
  designer.SetBlockVisible("bar", false);
  editor.DiagramEditor1CloseDesigner(&designer);
  EXPECT_FALSE(target.FindBlock("bar")->Visible);
}
