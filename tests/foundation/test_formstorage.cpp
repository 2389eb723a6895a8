// Window settings: restore before the first show, save on a granted close or at destruction,
// placement, stored properties, section names, and the translator's window keywords.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>

#include "KxAppIniFileStorage.h"
#include "KxComponent.h"
#include "KxFormStorage.h"
#include "KxLib.h"
#include "KxScreen.h"
#include "KxSettingsFixture.h"
#include "KxTestSupport.h"

namespace {
// A window as the program builds them: a settings storage named "KxFormStorage1" whose handlers
// write and read the window's own key, a close query, and a destruction handler that unbinds.
class TestWindow : public QWidget {
 public:
  TestWindow(const QString& name, TKxAppIniFileStorage* ini, QStringList* trace) : FTrace(trace) {
    setObjectName(name);
    setWindowTitle("Caption of " + name);
    check = new QCheckBox(this);
    check->setObjectName("cxCheckBoxDate_Use");
    combo = new QComboBox(this);
    combo->setObjectName("cbUnits");
    combo->addItems({"m/s", "km/h", "knots"});
    storage = new TKxFormStorage(this);
    storage->setObjectName("KxFormStorage1");
    storage->SetAppStorage(ini);
    storage->StoredProps = QStringList({"cxCheckBoxDate_Use.Checked", "cbUnits.ItemIndex"});
    storage->OnRestorePlacement = [this](QObject*) {
      FTrace->append(objectName() + " restore");
      value = storage->ReadString("Value", "none");
    };
    storage->OnSavePlacement = [this](QObject*) {
      FTrace->append(objectName() + " save");
      storage->WriteString("Value", value);
    };
  }
  ~TestWindow() override {
    // The destruction handler: the window is still whole here.
    KxLib_FormStorage_FormDestroy(storage);
  }

  bool grantClose = true;
  QString value;
  TKxFormStorage* storage;
  QCheckBox* check;
  QComboBox* combo;

 protected:
  void showEvent(QShowEvent*) override { FTrace->append(objectName() + " show"); }
  void closeEvent(QCloseEvent* e) override {
    FTrace->append(objectName() + (grantClose ? " close granted" : " close refused"));
    if (!grantClose) e->ignore();
  }

 private:
  QStringList* FTrace;
};

class FormStorage : public KxSettingsFixture {
 protected:
  void SetUp() override {
    KxSettingsFixture::SetUp();
    ini = new TKxAppIniFileStorage;
  }
  void TearDown() override {
    delete ini;
    KxSettingsFixture::TearDown();
  }
  TKxAppIniFileStorage* ini = nullptr;
  QStringList trace;
};
}  // namespace

TEST_F(FormStorage, RestoreBeforeFirstShowSaveOnGrantedCloseOnly) {
  ini->WriteString("FrmKxMain\\Value", "stored");
  ini->WriteString("FrmKxMain\\cxCheckBoxDate_Use_Checked", "yes");
  ini->WriteString("FrmKxMain\\cbUnits_ItemIndex", "2");
  {
    TestWindow w("FrmKxMain", ini, &trace);
    w.show();
    EXPECT_EQ(w.value, "stored");
    EXPECT_TRUE(w.check->isChecked());
    EXPECT_EQ(w.combo->currentIndex(), 2);
    w.hide();
    w.show();  // restored only before the first show

    w.grantClose = false;
    w.value = "changed";
    EXPECT_FALSE(w.close());
    EXPECT_EQ(ini->ReadString("FrmKxMain\\Value"), "stored");
    w.grantClose = true;
    w.check->setChecked(false);
    w.combo->setCurrentIndex(1);
    EXPECT_TRUE(w.close());
    EXPECT_EQ(ini->ReadString("FrmKxMain\\Value"), "changed");
    EXPECT_EQ(ini->ReadString("FrmKxMain\\cxCheckBoxDate_Use_Checked"), "FALSE");
    EXPECT_EQ(ini->ReadString("FrmKxMain\\cbUnits_ItemIndex"), "1");
    w.value = "after close";
  }  // destroyed after a granted close: not saved a second time
  EXPECT_EQ(trace,
            QStringList({"FrmKxMain restore", "FrmKxMain show", "FrmKxMain show",
                         "FrmKxMain close refused", "FrmKxMain close granted", "FrmKxMain save"}));
  EXPECT_EQ(ini->ReadString("FrmKxMain\\Value"), "changed");
}

// Stored under "Component_Property"; the old "Component.Property" key is not read, and an index
// the list no longer has keeps the current entry.
TEST_F(FormStorage, StoredPropertyKeysAndAListIndexOutOfRange) {
  ini->WriteString("FrmKxMain\\cxCheckBoxDate_Use.Checked", "TRUE");
  ini->WriteString("FrmKxMain\\cbUnits_ItemIndex", "7");
  TestWindow w("FrmKxMain", ini, &trace);
  w.combo->setCurrentIndex(1);
  w.show();
  EXPECT_FALSE(w.check->isChecked());
  EXPECT_EQ(w.combo->currentIndex(), 1);
  ini->WriteString("FrmKxMain\\cbUnits_ItemIndex", "-1");
  TestWindow w2("FrmKxMain", ini, &trace);
  w2.show();
  EXPECT_EQ(w2.combo->currentIndex(), -1) << "no entry is a valid index";
}

TEST_F(FormStorage, NeverClosedWindowIsSavedOnceBeforeItUnbinds) {
  auto* w = new TestWindow("FrmDxTable", ini, &trace);
  w->show();
  w->value = "at destruction";
  delete w;
  EXPECT_EQ(trace, QStringList({"FrmDxTable restore", "FrmDxTable show", "FrmDxTable save"}));
  EXPECT_EQ(ini->ReadString("FrmDxTable\\Value"), "at destruction");

  // A window that was never restored writes nothing back: not at destruction, not when closed.
  trace.clear();
  ini->WriteString("FrmDxChart\\Value", "set by the user");
  w = new TestWindow("FrmDxChart", ini, &trace);
  w->value = "built default";
  EXPECT_TRUE(w->close());
  delete w;
  EXPECT_EQ(trace, QStringList({"FrmDxChart close granted"}));
  EXPECT_EQ(ini->ReadString("FrmDxChart\\Value"), "set by the user");
  trace.clear();
  w = new TestWindow("Unbound", nullptr, &trace);
  delete w;
  EXPECT_TRUE(trace.isEmpty());
}

TEST_F(FormStorage, InactiveStorageDoesNothingByItself) {
  {
    TestWindow w("FrmKxMain", ini, &trace);
    w.storage->Active = false;
    w.show();
    w.close();
  }
  EXPECT_EQ(trace, QStringList({"FrmKxMain show", "FrmKxMain close granted"}));
  EXPECT_FALSE(ini->Contents().SectionExists("FrmKxMain"));
}

TEST_F(FormStorage, DockedSecondInstanceUsesItsUniqueName) {
  QObject app;
  QWidget main;
  main.setObjectName("FrmKxMain");
  auto* container = new QWidget(&main);
  auto* docked = new TestWindow("FrmDxChart", ini, &trace);
  // The docking gives it its unique name and its container before it is first shown.
  docked->setObjectName("FrmDxChart_1");
  KxComponent_SetOwner(docked, &app);
  docked->setParent(container);
  (new QVBoxLayout(container))->addWidget(docked);
  main.show();
  EXPECT_TRUE(docked->storage->Restored());
  EXPECT_EQ(docked->storage->AppStoragePath(), "FrmDxChart_1\\");
  docked->value = "docked";
  delete docked;
  EXPECT_EQ(ini->ReadString("FrmDxChart_1\\Value"), "docked");
  // A docked window keeps no placement.
  EXPECT_FALSE(ini->ValueStored("FrmDxChart_1\\Width"));
}

// Docked into a tab that is not shown, a window restores when it is docked: its values are in
// force at once, and what it writes back at the end is what it read.
TEST_F(FormStorage, DockedIntoAHiddenTabRestoresAtOnce) {
  ini->WriteString("FrmDxChart_1\\Value", "stored");
  QObject app;
  QWidget main;
  auto* tabs = new QTabWidget(&main);
  tabs->addTab(new QWidget, "Display");
  auto* chartTab = new QWidget;
  tabs->addTab(chartTab, "Line chart");
  main.show();
  auto* docked = static_cast<TestWindow*>(KxForm_CreateDocked(
      [&](QObject*) -> QWidget* {
        auto* w = new TestWindow("FrmDxChart_1", ini, &trace);
        w->value = "built default";
        return w;
      },
      chartTab, &app));
  EXPECT_FALSE(docked->isVisible());
  EXPECT_TRUE(docked->storage->Restored());
  EXPECT_EQ(docked->value, "stored");
  tabs->setCurrentIndex(1);
  EXPECT_TRUE(docked->isVisible());
  delete docked;
  EXPECT_EQ(trace, QStringList({"FrmDxChart_1 restore", "FrmDxChart_1 show", "FrmDxChart_1 save"}));
  EXPECT_EQ(ini->ReadString("FrmDxChart_1\\Value"), "stored");
}

TEST_F(FormStorage, PlacementOfTopLevelWindows) {
  {
    TestWindow w("FrmKxMain", ini, &trace);
    w.resize(410, 320);
    w.move(30, 40);
    w.show();
    w.close();
  }
  EXPECT_EQ(ini->ReadInteger("FrmKxMain\\Width", 0), 410);
  EXPECT_EQ(ini->ReadInteger("FrmKxMain\\Height", 0), 320);
  EXPECT_TRUE(ini->ValueStored("FrmKxMain\\Left"));
  EXPECT_EQ(ini->ReadInteger("FrmKxMain\\WindowState", -1), 0);
  const int left = ini->ReadInteger("FrmKxMain\\Left", 0);
  const int top = ini->ReadInteger("FrmKxMain\\Top", 0);
  {
    TestWindow w("FrmKxMain", ini, &trace);
    w.show();
    EXPECT_EQ(w.size(), QSize(410, 320));
    EXPECT_EQ(w.pos(), QPoint(left, top));
  }
  // A place no screen shows, or nonsense, is not applied.
  ini->WriteString("FrmKxMain\\Left", "-50000");
  ini->WriteString("FrmKxMain\\Width", "wide");
  {
    TestWindow w("FrmKxMain", ini, &trace);
    w.resize(200, 100);
    w.move(10, 10);
    w.show();
    EXPECT_EQ(w.size(), QSize(200, 100));
    EXPECT_GT(w.pos().x(), -1000);
  }
}

TEST_F(FormStorage, DamagedPlacementKeepsTheBuiltSizeAndPlace) {
  QSize builtSize;
  QPoint builtPos;
  {
    TestWindow w("FrmKxMain", ini, &trace);
    w.show();
    builtSize = w.size();
    builtPos = w.pos();
  }
  // Values a damaged file holds: corners at the ends of the int range, sizes no screen has.
  struct Case {
    const char *Left, *Top, *Width, *Height;
    QSize Size;  // empty: the built size
  } cases[] = {
      {"2147483647", "2147483647", "150", "120", QSize(150, 120)},
      {"-2147483648", "-2147483648", "2147483647", "2147483647", QSize()},
      {"2147483600", "10", "16777215", "16777215", QSize()},
      {"-2147483600", "-2147483600", "99999999", "90", QSize()},
  };
  for (const Case& c : cases) {
    ini->WriteString("FrmKxMain\\Left", c.Left);
    ini->WriteString("FrmKxMain\\Top", c.Top);
    ini->WriteString("FrmKxMain\\Width", c.Width);
    ini->WriteString("FrmKxMain\\Height", c.Height);
    TestWindow w("FrmKxMain", ini, &trace);
    w.show();
    EXPECT_EQ(w.size(), c.Size.isEmpty() ? builtSize : c.Size) << c.Left << " " << c.Width;
    EXPECT_EQ(w.pos(), builtPos) << c.Left;
  }
}

TEST_F(FormStorage, TranslatorNamesTheWindowOfItsOwner) {
  QWidget w;
  w.setObjectName("FrmKxMain");
  w.setWindowTitle("Zephrix Reader");
  auto* button = new QPushButton(&w);
  button->setObjectName("Button1");
  TKxTranslateString onButton(button);
  EXPECT_EQ(onButton.TranslateString("%FORMNAME%|%FORMCAPTION%"), "FrmKxMain|Zephrix Reader");

  // A docked window is a window of its own, though it sits in another one.
  QObject app;
  auto* docked = new QLabel(&w);
  docked->setObjectName("FrmVqr_Connect");
  KxComponent_SetOwner(docked, &app);
  TKxTranslateString onDocked(docked);
  EXPECT_EQ(onDocked.TranslateString("%FORMNAME%"), "FrmVqr_Connect");

  // A storage on a window hands its translator the window.
  TKxAppIniFileStorage storage(&w);
  storage.ReadOnly = true;
  EXPECT_EQ(storage.Translator()->TranslateString("%FormName%"), "FrmKxMain");

  QObject module;
  module.setObjectName("DmKxBasic");
  TKxTranslateString onModule(&module);
  EXPECT_EQ(onModule.TranslateString("[%FORMNAME%][%FORMCAPTION%]"), "[][]");
}

TEST_F(FormStorage, MaximizedStartKeepsTheNormalPlacement) {
  for (const char* v : {"Left=10", "Top=20", "Width=900", "Height=650", "WindowState=2"})
    ini->WriteString(QString("FrmKxMain\\") + QString(v).section('=', 0, 0),
                     QString(v).section('=', 1));
  {
    TestWindow w("FrmKxMain", ini, &trace);
    w.show();
    KxTest_Process(50);
    EXPECT_TRUE(w.isMaximized());
    EXPECT_TRUE(w.close());
  }
  for (const char* v : {"Left=10", "Top=20", "Width=900", "Height=650", "WindowState=2"})
    EXPECT_EQ(ini->ReadString(QString("FrmKxMain\\") + QString(v).section('=', 0, 0)),
              QString(v).section('=', 1));
}

// A placement stored on a larger screen (another monitor, no scale factor) restored on a small
// or scaled one: the window is fitted into the usable area, and the size and place read stay
// stored until the user resizes or moves the window; a maximized one keeps them too.
TEST_F(FormStorage, PlacementFittedIntoASmallScreenStaysStoredUntilTheUserChangesIt) {
  const QRect area(0, 24, 640, 488);
  KxScreen_SetAreaProvider([&] { return QList<QRect>{area}; });
  struct Case {
    const char* Name;
    const char* State;
    QSize Minimum;
    std::function<void(QWidget&)> User;
    QRect Written;  // Left, Top, Width, Height after the close
  } cases[] = {
      {"untouched", "0", QSize(0, 0), [](QWidget&) {}, QRect(300, 200, 1200, 900)},
      {"resized", "0", QSize(0, 0), [](QWidget& w) { w.resize(500, 400); },
       QRect(300, 200, 500, 400)},
      {"moved", "0", QSize(0, 0), [](QWidget& w) { w.move(20, 40); }, QRect(20, 40, 1200, 900)},
      {"maximized", "2", QSize(0, 0), [](QWidget&) {}, QRect(300, 200, 1200, 900)},
      {"minimum larger than the screen", "0", QSize(700, 500), [](QWidget&) {},
       QRect(300, 200, 1200, 900)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const char* v : {"Left=300", "Top=200", "Width=1200", "Height=900"})
      ini->WriteString(QString("FrmKxMain\\") + QString(v).section('=', 0, 0),
                       QString(v).section('=', 1));
    ini->WriteString("FrmKxMain\\WindowState", c.State);
    {
      TestWindow w("FrmKxMain", ini, &trace);
      w.setMinimumSize(c.Minimum);
      w.show();
      KxTest_Process(50);
      if (c.Minimum.isNull()) {
        // A maximized window has the screen's size from the window system; its normal place
        // and size are the fitted ones.
        EXPECT_TRUE(area.contains(w.isMaximized() ? w.normalGeometry() : w.frameGeometry()));
      } else {
        // It cannot shrink: its caption stays on the screen.
        EXPECT_EQ(w.frameGeometry().topLeft(), area.topLeft());
        EXPECT_EQ(w.size(), c.Minimum);
      }
      EXPECT_EQ(w.isMaximized(), QString(c.State) == "2");
      c.User(w);
      KxTest_Process(50);
      EXPECT_TRUE(w.close());
    }
    const QRect written(
        ini->ReadInteger("FrmKxMain\\Left", 0), ini->ReadInteger("FrmKxMain\\Top", 0),
        ini->ReadInteger("FrmKxMain\\Width", 0), ini->ReadInteger("FrmKxMain\\Height", 0));
    EXPECT_EQ(written, c.Written);
    EXPECT_EQ(ini->ReadString("FrmKxMain\\WindowState"), c.State);
  }
}

// The window manager's frame (title bar 20, borders 1, handle 5) is fitted into the screen with
// the window: the frame, not only the inside, lies in the usable area, its title bar on the
// screen. The place and size read stay stored, as for any fit.
TEST_F(FormStorage, TheFrameIsFittedIntoTheScreen) {
  const QRect area(0, 0, 1024, 768);
  const QMargins frame(1, 20, 1, 5);
  KxScreen_SetAreaProvider([&] { return QList<QRect>{area}; });
  KxScreen_SetFrameProvider([&](const QWidget*) { return frame; });
  struct Case {
    const char* Name;
    QRect Stored;  // Left, Top (the frame's), Width, Height (inside)
  } cases[] = {
      {"as wide and high as the screen", QRect(0, 0, 1024, 768)},
      {"at the top edge, too high", QRect(200, 0, 600, 760)},
      {"title bar above the screen", QRect(100, -20, 600, 400)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const QRect r = c.Stored;
    for (const auto& [key, v] : {std::pair{"Left", r.x()}, std::pair{"Top", r.y()},
                                 std::pair{"Width", r.width()}, std::pair{"Height", r.height()}})
      ini->WriteInteger(QString("FrmKxMain\\") + key, v);
    {
      TestWindow w("FrmKxMain", ini, &trace);
      w.show();
      KxTest_Process(50);
      const QRect shown = KxScreen_FrameGeometry(&w);
      EXPECT_TRUE(area.contains(shown))
          << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
      EXPECT_EQ(shown.size(), w.size() + QSize(2, 25));
      EXPECT_TRUE(w.close());
    }
    EXPECT_EQ(
        QRect(ini->ReadInteger("FrmKxMain\\Left", 0), ini->ReadInteger("FrmKxMain\\Top", 0),
              ini->ReadInteger("FrmKxMain\\Width", 0), ini->ReadInteger("FrmKxMain\\Height", 0)),
        r);
  }
  KxScreen_SetFrameProvider(nullptr);
}

// A second program of the same settings: its window opens beside the place read, which stays
// stored until the user moves the window.
TEST_F(FormStorage, APlaceOffsetIsNotStored) {
  KxScreen_SetAreaProvider([] { return QList<QRect>{QRect(0, 0, 1280, 1024)}; });
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "moved by the user" : "untouched");
    for (const char* v : {"Left=200", "Top=150", "Width=600", "Height=400", "WindowState=0"})
      ini->WriteString(QString("FrmKxMain\\") + QString(v).section('=', 0, 0),
                       QString(v).section('=', 1));
    {
      TestWindow w("FrmKxMain", ini, &trace);
      w.storage->PlaceOffset = QPoint(32, 32);
      w.show();
      KxTest_Process(50);
      EXPECT_EQ(KxScreen_FrameGeometry(&w).topLeft(), QPoint(232, 182));
      if (moved) KxScreen_MoveFrame(&w, QPoint(300, 250));
      KxTest_Process(50);
      EXPECT_TRUE(w.close());
    }
    EXPECT_EQ(ini->ReadInteger("FrmKxMain\\Left", 0), moved ? 300 : 200);
    EXPECT_EQ(ini->ReadInteger("FrmKxMain\\Top", 0), moved ? 250 : 150);
  }
}
