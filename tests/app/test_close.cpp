// The main form's close as the application object decides it, with the program's real message
// boxes: the decision waits for the close query's own questions and their event loops, a second
// close while one is being decided is refused, and a granted close ends the running message loop
// with every box below it answered as Cancel. A modal window minimized on its own comes back, so
// that the windows it blocks are never left without it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "KxAppEnv.h"
#include "KxAppRegistry.h"
#include "KxQtDialogs.h"
#include "KxTestSteps.h"
#include "KxTestSupport.h"

namespace {

// A main form whose close query asks, as the program's does for a modified document.
class TAskingForm : public QWidget {
 public:
  bool Ask = true;
  int Queries = 0;

 protected:
  void closeEvent(QCloseEvent* e) override {
    ++Queries;
    if (Ask && KxDialogs().MessageDlg(QStringLiteral("Save before closing?"),
                                      TMsgDlgType::mtConfirmation, mbYesNoCancel) == mrCancel)
      e->ignore();
    else
      e->accept();
  }
};

struct CloseFixture : ::testing::Test {
  TKxQtDialogs dialogs;
  IKxDialogService* previous = nullptr;
  std::unique_ptr<TKxAppRegistry> app;
  TAskingForm* form = nullptr;

  void SetUp() override {
    // As in the program: only the granted close ends the loop.
    QApplication::setQuitOnLastWindowClosed(false);
    previous = KxDialogs_Set(&dialogs);
    app = std::make_unique<TKxAppRegistry>();
    form = app->Create<TAskingForm>(nullptr);
    form->show();
    KxTest_Process(50);
  }
  void TearDown() override {
    app.reset();
    KxDialogs_Set(previous);
    QApplication::setQuitOnLastWindowClosed(true);
    EXPECT_FALSE(KxApp_CloseGranted()) << "a new run starts undecided";
  }
  // Runs the message loop as the program does; 1 when it had to be stopped.
  static int Exec() {
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    watchdog.start(20000);
    return QApplication::exec();
  }
  static QList<QWidget*> Visible() {
    QList<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) out << w;
    return out;
  }
  static QMessageBox* Box(const QString& text) {
    for (QWidget* w : Visible())
      if (auto* b = qobject_cast<QMessageBox*>(w); b && b->text() == text) return b;
    return nullptr;
  }
  static void Click(QMessageBox* box, const QString& text) {
    for (QAbstractButton* b : box->buttons())
      if (b->text() == text) return b->click();
    ADD_FAILURE() << "no button " << text.toStdString();
  }
  // Closes the form as a signal or File > Exit would, outside the steps' timer.
  void PostClose(int* result) {
    QTimer::singleShot(0, form, [this, result] { *result = form->close() ? 1 : 0; });
  }
};

const QString kSave = QStringLiteral("Save before closing?");

}  // namespace

TEST_F(CloseFixture, GrantedCloseEndsTheLoopAfterItsQuestionAndASecondCloseIsRefused) {
  int first = -1, second = -1, third = -1;
  KxTestSteps steps;
  steps.Then([] { return true; }, [&] { PostClose(&first); })
      .Then([&] { return Box(kSave) != nullptr; }, [&] { PostClose(&second); })
      .Then([&] { return second != -1; },
            [&] {
              EXPECT_EQ(form->Queries, 1) << "not asked again while the question is open";
              EXPECT_TRUE(form->isVisible());
              Click(Box(kSave), "Cancel");
            })
      .Then([&] { return first != -1; },
            [&] {
              EXPECT_EQ(first, 0) << "Cancel keeps the program";
              EXPECT_TRUE(form->isVisible());
              EXPECT_FALSE(KxApp_CloseGranted());
              PostClose(&third);
            })
      .Then([&] { return Box(kSave) != nullptr; }, [&] { Click(Box(kSave), "&No"); });
  steps.Start();
  EXPECT_EQ(Exec(), 0) << "the loop ended on the granted close, step " << steps.At();
  EXPECT_TRUE(steps.Done());
  EXPECT_EQ(third, 1);
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(app->MainFormCloseGranted());
  EXPECT_TRUE(KxApp_CloseGranted());
  EXPECT_TRUE(Visible().isEmpty());
  // From now on a box is answered at once, unshown.
  EXPECT_EQ(KxDialogs().MessageDlg("Late", TMsgDlgType::mtConfirmation, mbYesNo), mrNo);
  // A close after the granted one asks nothing again.
  form->close();
  EXPECT_EQ(form->Queries, 2);
}

// A signal while boxes of the program are open (a port-change question with a file dialog and
// a modal window above it): the granted close answers each as Cancel and ends the loop.
TEST_F(CloseFixture, GrantedCloseAnswersEveryOpenBoxAsCancel) {
  form->Ask = false;
  int question = -1, fileChosen = -1, dialogResult = -1, closed = -1;
  QDialog modal(form);
  KxTestSteps steps;
  steps
      .Then([] { return true; },
            [&] {
              QTimer::singleShot(0, [&] {
                question = KxDialogs().MessageDlgOfKind(QStringLiteral("PortChange"),
                                                        QStringLiteral("Re-connect now ?"),
                                                        TMsgDlgType::mtConfirmation, mbYesNoCancel);
              });
            })
      .Then([&] { return Box("Re-connect now ?") != nullptr; },
            [&] {
              QTimer::singleShot(0, [&] {
                TKxFileDialogRequest req;
                req.Title = QStringLiteral("Save as");
                fileChosen = KxDialogs().SaveFile(req) ? 1 : 0;
              });
            })
      .Then([&] { return dialogs.OpenDialogs().size() == 2; },
            [&] { QTimer::singleShot(0, [&] { dialogResult = modal.exec(); }); })
      .Then([&] { return modal.isVisible(); }, [&] { PostClose(&closed); });
  steps.Start();
  EXPECT_EQ(Exec(), 0) << "step " << steps.At();
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(question, mrCancel);
  EXPECT_EQ(fileChosen, 0);
  EXPECT_EQ(dialogResult, QDialog::Rejected);
  EXPECT_TRUE(dialogs.OpenDialogs().isEmpty());
  EXPECT_TRUE(Visible().isEmpty()) << "no box outlives the main form";
}

// A modal window belongs to the main form (the window manager minimizes and restores them
// together); minimized alone it is shown again at once; minimized with the main form it comes
// back with it. A window shown modeless stays a window of its own.
TEST_F(CloseFixture, AMinimizedModalWindowComesBack) {
  QDialog box;
  box.setWindowModality(Qt::ApplicationModal);
  box.show();
  KxTest_Process(50);
  ASSERT_TRUE(box.windowHandle());
  EXPECT_EQ(box.windowHandle()->transientParent(), form->windowHandle());

  box.setWindowState(Qt::WindowMinimized);
  EXPECT_TRUE(KxTest_WaitFor([&] { return !box.isMinimized(); }, 5000));
  EXPECT_TRUE(box.isVisible());

  form->setWindowState(Qt::WindowMinimized);
  box.setWindowState(Qt::WindowMinimized);
  KxTest_Process(100);
  EXPECT_TRUE(box.isMinimized()) << "stays with the minimized main form";
  form->setWindowState(Qt::WindowNoState);
  EXPECT_TRUE(KxTest_WaitFor([&] { return !box.isMinimized(); }, 5000));
  box.hide();

  // Shown modeless: not tied to the main form any more.
  box.setWindowModality(Qt::NonModal);
  box.show();
  KxTest_Process(50);
  EXPECT_EQ(box.windowHandle()->transientParent(), nullptr);
  box.hide();
}
