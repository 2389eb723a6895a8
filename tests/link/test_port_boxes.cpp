// The port-change boxes as the user meets them: real message boxes, each running its own event
// loop, while the instrument is unplugged and plugged in again underneath. At most one box shows,
// it always names the port, and its answer acts on the port as it is when it is given.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include "KxPortResolver.h"
#include "KxQtDialogs.h"
#include "KxSimInstrument.h"
#include "KxTestSteps.h"
#include "KxTestSupport.h"
#include "LinkBasicFake.h"
#include "Serial.h"
#include "UDmKx_COM_Commander.h"

namespace {

struct PortBoxes : ::testing::Test {
  QTemporaryDir tmp;
  KxTestBasic basic;
  TKxQtDialogs dialogs;
  IKxDialogService* previous = nullptr;
  std::unique_ptr<TKxSimLine> line;
  std::unique_ptr<TDmKx_COM_Commander> link;
  QStringList status;
  QStringList texts;  // every port-change box shown
  int mostVisible = 0;

  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    KxPortResolver_SetFolders(KxPortResolver_TreeUnder(tmp.path()));
    basic.iniFileName = tmp.filePath("ZpxReader.ini");
    previous = KxDialogs_Set(&dialogs);
    line = std::make_unique<TKxSimLine>();
    ASSERT_TRUE(line->Open(5));
    Serial_Initialization();
    link = std::make_unique<TDmKx_COM_Commander>();
    link->OnDoStatusBarNotify = [this](const QString& Msg, bool) { status << Msg; };
    link->Serial()->SetCOMPort(5);
  }
  void TearDown() override {
    link.reset();
    line.reset();
    Serial_Finalization();
    KxPortResolver_Reset();
    KxDialogs_Set(previous);
  }

  static QList<QMessageBox*> Visible() {
    QList<QMessageBox*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) out << b;
    return out;
  }
  // The one box showing when it is not `other`.
  static QMessageBox* NewBox(const QPointer<QMessageBox>& other) {
    const QList<QMessageBox*> v = Visible();
    return v.size() == 1 && v.first() != other.data() ? v.first() : nullptr;
  }
  static void Click(QMessageBox* box, const QString& text) {
    for (QAbstractButton* b : box->buttons())
      if (b->text() == text) return b->click();
    ADD_FAILURE() << "no button " << text.toStdString();
  }
  void Unplug() { line.reset(); }
  void Plug() {
    line = std::make_unique<TKxSimLine>();
    ASSERT_TRUE(line->Open(5));
  }
  bool Gone() const { return !COMManager->PortExists(5); }
  bool Back() const { return COMManager->PortExists(5); }
  // Watches the boxes on every tick: how many at once, and each new one's text.
  void Watch(KxTestSteps& steps) {
    steps.EveryTick = [this] {
      const QList<QMessageBox*> v = Visible();
      mostVisible = std::max(mostVisible, static_cast<int>(v.size()));
      for (QMessageBox* b : v)
        if (!b->property("seen").toBool()) {
          b->setProperty("seen", true);
          texts << b->text();
        }
    };
  }
  // Unplugged while closed, then plugged in again: the re-connect question comes.
  void ReplugClosedPort() {
    Unplug();
    ASSERT_TRUE(KxTest_WaitFor([&] { return Gone(); }, 5000));
    Plug();
  }
};

const QString kQuestion =
    "A new COM port \"COM5\" was detected.\r\n(Probably a USB style port was plugged)\r\n\r\n"
    "Do you want to re-connect to the port now ?";
const QString kRemoval =
    "The COM port \"COM5\" interface in use was removed from the computer\r\n\r\n"
    "(probably a USB type COM port was unplugged)";

}  // namespace

TEST_F(PortBoxes, QuestionLeftOpenOverTwoReplugsIsReplacedNeverStacked) {
  QPointer<QMessageBox> first, second, third;
  KxTestSteps steps;
  Watch(steps);
  steps.Then([&] { return (first = NewBox(nullptr)) != nullptr; }, [&] { Unplug(); })
      .Then([&] { return Gone(); }, [&] { Plug(); })
      .Then([&] { return (second = NewBox(first)) != nullptr; }, [&] { Unplug(); })
      .Then([&] { return Gone(); }, [&] { Plug(); })
      .Then([&] { return (third = NewBox(second)) != nullptr; }, [&] { Click(third, "&Yes"); });
  steps.Start();
  ReplugClosedPort();
  ASSERT_TRUE(KxTest_WaitFor([&] { return steps.Done() && Visible().isEmpty(); }, 20000))
      << "step " << steps.At();
  ASSERT_TRUE(KxTest_WaitFor([&] { return link->Serial()->Active(); }, 2000));
  KxTest_Process(1500);
  EXPECT_EQ(mostVisible, 1) << "one box at a time";
  EXPECT_EQ(texts, QStringList(3, kQuestion));
  EXPECT_TRUE(Visible().isEmpty());
  EXPECT_TRUE(link->Serial()->Active());
  EXPECT_EQ(status.filter("COM5 opened").size(), 1);
}

TEST_F(PortBoxes, YesAfterThePortWentAwayAndItsReturnAskAgain) {
  QPointer<QMessageBox> first, second;
  KxTestSteps steps;
  Watch(steps);
  steps.Then([&] { return (first = NewBox(nullptr)) != nullptr; }, [&] { Unplug(); })
      .Then([&] { return Gone(); }, [&] { Click(first, "&Yes"); })
      .Then([&] { return Visible().isEmpty(); }, [&] { Plug(); })
      .Then([&] { return (second = NewBox(first)) != nullptr; }, [&] { Click(second, "&No"); });
  steps.Start();
  ReplugClosedPort();
  ASSERT_TRUE(KxTest_WaitFor([&] { return steps.Done() && Visible().isEmpty(); }, 20000))
      << "step " << steps.At();
  KxTest_Process(1500);
  EXPECT_EQ(texts, QStringList(2, kQuestion));
  EXPECT_TRUE(status.contains(
      "COM5 is not available as the moment. Please re-plug in case of a USB style COM port"));
  EXPECT_FALSE(link->Serial()->Active());
}

// A search step opens the port while the question is open: Yes then leaves it as it is, without
// a second open (which would also reset the recorded time range).
TEST_F(PortBoxes, YesOnAPortOpenedMeanwhileOpensNothingAgain) {
  QPointer<QMessageBox> first;
  KxTestSteps steps;
  Watch(steps);
  steps.Then([&] { return (first = NewBox(nullptr)) != nullptr; },
             [&] {
               QString cap;
               link->DoConnect(true, cap);
               link->SetdtMaxTime(KxDate_High());
               Click(first, "&Yes");
             });
  steps.Start();
  ReplugClosedPort();
  ASSERT_TRUE(KxTest_WaitFor([&] { return steps.Done() && Visible().isEmpty(); }, 20000));
  KxTest_Process(300);
  EXPECT_TRUE(link->Serial()->Active());
  EXPECT_EQ(status.filter("COM5 opened").size(), 1);
  EXPECT_DOUBLE_EQ(link->dtMaxTime(), KxDate_High());
}

// The open port is unplugged and plugged in again while its removal box is open: the question
// takes the box's place, and Yes opens the port.
TEST_F(PortBoxes, RemovalBoxGivesWayToTheReconnectQuestion) {
  QString cap;
  link->DoConnect(true, cap);
  ASSERT_TRUE(link->Serial()->Active());
  QPointer<QMessageBox> removal, question;
  KxTestSteps steps;
  Watch(steps);
  steps.Then([&] { return (removal = NewBox(nullptr)) != nullptr; }, [&] { Plug(); })
      .Then([&] { return (question = NewBox(removal)) != nullptr; },
            [&] { Click(question, "&Yes"); });
  steps.Start();
  Unplug();
  ASSERT_TRUE(KxTest_WaitFor([&] { return steps.Done() && Visible().isEmpty(); }, 20000))
      << "step " << steps.At();
  ASSERT_TRUE(KxTest_WaitFor([&] { return link->Serial()->Active(); }, 2000));
  KxTest_Process(1500);
  EXPECT_EQ(mostVisible, 1);
  ASSERT_EQ(texts.size(), 2);
  EXPECT_EQ(texts[0], kRemoval);
  EXPECT_EQ(texts[1], kQuestion);
  EXPECT_TRUE(Visible().isEmpty());
}

// A hub unplugged: the open port and another one go at once. The box names the port in use,
// whichever of the two the list held last.
TEST_F(PortBoxes, TwoPortsGoneTogetherTheBoxNamesTheOpenOne) {
  for (const int otherPort : {9, 2}) {
    SCOPED_TRACE(otherPort);
    texts.clear();
    mostVisible = 0;
    auto other = std::make_unique<TKxSimLine>();
    QPointer<QMessageBox> arrival, removal, question;
    KxTestSteps steps;
    Watch(steps);
    // The other port's arrival is news; then the port in use is opened and both go.
    steps
        .Then([&] { return (arrival = NewBox(nullptr)) != nullptr; },
              [&] {
                Click(arrival, "OK");
                QString cap;
                link->DoConnect(true, cap);
                other.reset();
                Unplug();
              })
        .Then([&] { return (removal = NewBox(arrival)) != nullptr; }, [&] { Click(removal, "OK"); })
        .Then([&] { return Visible().isEmpty() && Gone(); }, [&] { Plug(); })
        .Then([&] { return (question = NewBox(removal)) != nullptr; },
              [&] { Click(question, "&No"); });
    steps.Start();
    ASSERT_TRUE(other->Open(otherPort));
    ASSERT_TRUE(KxTest_WaitFor([&] { return steps.Done() && Visible().isEmpty(); }, 20000))
        << "step " << steps.At() << ": " << texts.join(" | ").toStdString();
    KxTest_Process(1500);
    EXPECT_EQ(mostVisible, 1);
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts[1], kRemoval);
    EXPECT_EQ(texts[2], kQuestion);
    EXPECT_FALSE(link->Serial()->Active());
  }
}

// The open port is pulled and plugged in again within milliseconds: nothing sees it gone from
// the list, yet its line died. The removal box names it, and since it is back the re-connect
// question follows; Yes opens it again.
TEST_F(PortBoxes, OpenPortReplugedWithinMillisecondsAsksToReconnect) {
  QString cap;
  link->DoConnect(true, cap);
  ASSERT_TRUE(link->Serial()->Active());
  QPointer<QMessageBox> removal, question;
  KxTestSteps steps;
  Watch(steps);
  steps.Then([&] { return (removal = NewBox(nullptr)) != nullptr; }, [&] { Click(removal, "OK"); })
      .Then([&] { return (question = NewBox(removal)) != nullptr; },
            [&] { Click(question, "&Yes"); });
  steps.Start();
  Unplug();
  Plug();  // before any event is handled
  ASSERT_TRUE(KxTest_WaitFor([&] { return steps.Done() && Visible().isEmpty(); }, 20000))
      << "step " << steps.At() << ": " << texts.join(" | ").toStdString();
  ASSERT_TRUE(KxTest_WaitFor([&] { return link->Serial()->Active(); }, 2000));
  KxTest_Process(1500);
  EXPECT_EQ(mostVisible, 1);
  ASSERT_EQ(texts.size(), 2);
  EXPECT_EQ(texts[0], kRemoval);
  EXPECT_EQ(texts[1], kQuestion);
  EXPECT_TRUE(link->Serial()->Active());
}
