// The port selection window: its texts, the list, the preselection and what OK and Cancel do.
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "DialogTestTree.h"
#include "SerAddons.h"

using namespace KxWin;

namespace {

// The selection window and its controls, found by name.
struct Controls {
  // Each lookup records a test failure when the window has no child of that name and class.
  explicit Controls(TFormSerSel* f)
      : form(f),
        Panel1(Child<QFrame>(f, "Panel1")),
        Label1(Child<QLabel>(f, "Label1")),
        ComboBox1(Child<QComboBox>(f, "ComboBox1")),
        ButtonOk(Child<QPushButton>(f, "ButtonOk")),
        ButtonCancel(Child<QPushButton>(f, "ButtonCancel")) {}
  TFormSerSel* form;
  QFrame* Panel1;
  QLabel* Label1;
  QComboBox* ComboBox1;
  QPushButton *ButtonOk, *ButtonCancel;
};

// Builds on DialogTree, whose scripted dialog service fails the test on any message box.
class SerSel : public DialogTree {
 protected:
  // Runs the selection for port with act inside the window; returns Execute's result.
  bool Run(TCustomSerial* port, std::function<void(const Controls&)> act) {
    // WhenModal is armed before Execute because its timer only fires inside the modal event loop
    // that Execute runs.
    TSerSel sel;
    sel.SetSerial(port);
    // If the window is not a TFormSerSel, ASSERT_NE returns from this handler only; WhenModal then
    // rejects the window it left open and records a second failure.
    WhenModal([act](QDialog* d) {
      auto* form = qobject_cast<TFormSerSel*>(d);
      ASSERT_NE(form, nullptr);
      act(Controls(form));
    });
    // True after OK, false after Cancel, as the tests below expect.
    return sel.Execute();
  }
  static void Ok(const Controls& f) { f.ButtonOk->click(); }
};

}  // namespace

TEST_F(SerSel, ShowsItsTextsAndThePortsAndSetsTheChosenPort) {
  TSerial port;
  port.SetCOMPort(3);
  EXPECT_TRUE(Run(&port, [](const Controls& f) {
    Screenshot(f.form, "FormSerSel");
    EXPECT_EQ(f.form->objectName(), "FormSerSel");
    EXPECT_EQ(f.form->windowTitle(), "Serielle Schnittstelle");
    EXPECT_FALSE(f.form->windowFlags() & Qt::WindowCloseButtonHint) << "no border icons";
    EXPECT_EQ(f.Label1->text(), "&Schnittstelle");
    EXPECT_EQ(f.Label1->buddy(), f.ComboBox1);
    EXPECT_EQ(f.ButtonOk->text(), "&Ok");
    EXPECT_TRUE(f.ButtonOk->isDefault());
    EXPECT_EQ(f.ButtonCancel->text(), "&Abbruch");
    // The fixture's ports are listed in ascending number order, and the port's current number is
    // preselected.
    EXPECT_EQ(Items(f.ComboBox1), (QStringList{"COM1", "COM3", "COM12"}));
    EXPECT_EQ(f.ComboBox1->currentText(), "COM3");
    EXPECT_TRUE(f.form->PortsAvail());
    Choose(f.ComboBox1, "COM12");
    EXPECT_EQ(f.form->CurPort(), 12);
    Ok(f);
  }));
  // The choice reaches the port only after OK; CancelKeepsThePort shows the opposite case.
  EXPECT_EQ(port.COMPort(), 12);
}

TEST_F(SerSel, CancelKeepsThePort) {
  TSerial port;
  port.SetCOMPort(3);
  EXPECT_FALSE(Run(&port, [](const Controls& f) {
    Choose(f.ComboBox1, "COM12");
    f.ButtonCancel->click();
  }));
  EXPECT_EQ(port.COMPort(), 3);
}

TEST_F(SerSel, PreselectionAndOkWithoutAChoice) {
  struct Case {
    const char* what;
    int port;
    QList<int> removed;  // ports unplugged after the port was set
    QStringList items;
    QString selected;  // empty: nothing selected
    int after;         // COMPort after OK
  } cases[] = {
      {"a listed port", 3, {}, {"COM1", "COM3", "COM12"}, "COM3", 3},
      {"no port yet proposes COM1", 0, {}, {"COM1", "COM3", "COM12"}, "COM1", 1},
      {"a port that is not listed", 12, {12}, {"COM1", "COM3"}, "", 12},
      {"no port on the machine", 3, {1, 3, 12}, {"keine"}, "keine", 0},
  };
  // Each case first restores ports 1, 3 and 12, because an earlier case may have removed them.
  // Ports are removed only after SetCOMPort, so the port keeps a number the machine no longer has.
  // For example, in the case with port 12 removed, COMPort stays 12, nothing is selected, and OK
  // leaves it at 12. With no port left, the list shows only "keine" and OK sets 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int p : {1, 3, 12})
      if (!COMManager->PortExists(p)) AddPort(p);
    COMManager->RecheckPorts();
    TSerial port;
    port.SetCOMPort(c.port);
    for (int p : c.removed) RemovePort(p);
    COMManager->RecheckPorts();
    ASSERT_EQ(port.COMPort(), c.port);
    EXPECT_TRUE(Run(&port, [&](const Controls& f) {
      EXPECT_EQ(Items(f.ComboBox1), c.items);
      EXPECT_EQ(f.ComboBox1->currentText(), c.selected);
      EXPECT_EQ(f.form->PortsAvail(), c.items != QStringList{"keine"});
      Ok(f);
    }));
    EXPECT_EQ(port.COMPort(), c.after);
  }
}

// Destroying the port clears the selection's reference, so Execute runs without one. The window
// then proposes COM1, as it does for a port set to 0.
TEST_F(SerSel, WorksWithoutAPortAndForgetsADestroyedOne) {
  TSerSel sel;
  auto port = std::make_unique<TSerial>();
  port->SetCOMPort(12);
  sel.SetSerial(port.get());
  port.reset();
  EXPECT_EQ(sel.Serial(), nullptr);
  WhenModal([](QDialog* d) {
    const Controls f(qobject_cast<TFormSerSel*>(d));
    EXPECT_EQ(f.ComboBox1->currentText(), "COM1");
    f.ButtonOk->click();
  });
  EXPECT_TRUE(sel.Execute());
}

// Each list entry keeps the number it was shown with, so choosing COM3 after its removal still
// yields 3. The port refuses the vanished number and keeps 1. The next Run builds a fresh list
// from the manager.
TEST_F(SerSel, TheChoiceNamesThePortShownEvenWhenTheListChangedMeanwhile) {
  TSerial port;
  port.SetCOMPort(1);
  EXPECT_TRUE(Run(&port, [](const Controls& f) {
    RemovePort(3);
    Notify(DBT_DEVICEREMOVECOMPLETE);  // the manager now lists COM1, COM12
    Choose(f.ComboBox1, "COM3");       // the list's second entry is COM12 by now
    EXPECT_EQ(f.form->CurPort(), 3);
    Ok(f);
  }));
  EXPECT_EQ(port.COMPort(), 1) << "a port that vanished is refused by the port, not swapped";

  EXPECT_TRUE(Run(&port, [](const Controls& f) {
    EXPECT_EQ(Items(f.ComboBox1), (QStringList{"COM1", "COM12"}));
    Choose(f.ComboBox1, "COM12");
    Ok(f);
  }));
  EXPECT_EQ(port.COMPort(), 12);
}
