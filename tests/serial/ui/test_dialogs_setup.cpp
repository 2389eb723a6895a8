// The settings window: texts and lists, preselection from the port, the effect of each control
// after OK, Cancel, the switches, the queue-size up-downs.
#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "DialogTestTree.h"
#include "SerAddons.h"

namespace {

// The settings window and its controls, found by name.
struct Controls {
  // Each member is looked up by its object name under the window f. The lookups are made once the
  // modal window is up, so the pointers hold only while that window lives, which is the span of
  // the act callback in Run.
  explicit Controls(TFormCOMSetup* f)
      : form(f),
        Label1(Child<QLabel>(f, "Label1")),
        Label2(Child<QLabel>(f, "Label2")),
        Label3(Child<QLabel>(f, "Label3")),
        Label4(Child<QLabel>(f, "Label4")),
        Label5(Child<QLabel>(f, "Label5")),
        Label6(Child<QLabel>(f, "Label6")),
        Label7(Child<QLabel>(f, "Label7")),
        ComboBoxPort(Child<QComboBox>(f, "ComboBoxPort")),
        ComboBoxBaudrate(Child<QComboBox>(f, "ComboBoxBaudrate")),
        ComboBoxDatabit(Child<QComboBox>(f, "ComboBoxDatabit")),
        ComboBoxParity(Child<QComboBox>(f, "ComboBoxParity")),
        ComboBoxStop(Child<QComboBox>(f, "ComboBoxStop")),
        GroupBox1(Child<QGroupBox>(f, "GroupBox1")),
        GroupBox2(Child<QGroupBox>(f, "GroupBox2")),
        GroupBox3(Child<QGroupBox>(f, "GroupBox3")),
        CheckBoxRTSCTS(Child<QCheckBox>(f, "CheckBoxRTSCTS")),
        CheckBoxDTRDSR(Child<QCheckBox>(f, "CheckBoxDTRDSR")),
        CheckBoxSoft(Child<QCheckBox>(f, "CheckBoxSoft")),
        EditBufR(Child<QLineEdit>(f, "EditBufR")),
        EditBufT(Child<QLineEdit>(f, "EditBufT")),
        UpDown1(Child<TKxUpDown>(f, "UpDown1")),
        UpDown2(Child<TKxUpDown>(f, "UpDown2")),
        ButtonOk(Child<QPushButton>(f, "ButtonOk")),
        ButtonAbort(Child<QPushButton>(f, "ButtonAbort")) {}
  // The window the lookups were made under; tests read its title, position, buffer size and Last()
  // record from it directly.
  TFormCOMSetup* form;
  QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7;
  QComboBox *ComboBoxPort, *ComboBoxBaudrate, *ComboBoxDatabit, *ComboBoxParity, *ComboBoxStop;
  QGroupBox *GroupBox1, *GroupBox2, *GroupBox3;
  QCheckBox *CheckBoxRTSCTS, *CheckBoxDTRDSR, *CheckBoxSoft;
  QLineEdit *EditBufR, *EditBufT;
  TKxUpDown *UpDown1, *UpDown2;
  QPushButton *ButtonOk, *ButtonAbort;
};

class SerExt : public DialogTree {
 protected:
  // The ports the tree offers. The settings window lists them in this order as COM1, COM3, COM12
  // and COM20, and COM3 is the one Base preselects.
  QList<int> InitialPorts() const override { return {1, 3, 12, 20}; }
  void SetUp() override {
    DialogTree::SetUp();
    COMManager->CheckPorts(99);  // as the instrument link does
  }

  // A port set up unlike the defaults in every setting the window shows.
  static void Base(TSerial& s) {
    s.SetCOMPort(3);
    s.SetBaudrate(19200);
    s.SetDataBits(db_7);
    s.SetParityBit(TParityBit::even);
    s.SetStopBits(sb_2);
    s.SetHandshakeRtsCts(true);
    s.SetHandshakeXOnXOff(true);
    // 16384 is 2 to the 14th and 4096 is 2 to the 12th, so the window opens with the two up-downs
    // at 14 and 12.
    s.SetBufSizeRec(16384);
    s.SetBufSizeTrm(4096);
  }
  // Runs the window for the dialog's port with act inside it; returns Execute's result.
  static bool Run(TSerExtDlg& dlg, std::function<void(const Controls&)> act) {
    // WhenModal is armed before Execute because Execute blocks in the modal loop; act is expected
    // to close the window itself by clicking OK or Abort.
    WhenModal([act](QDialog* d) {
      auto* form = qobject_cast<TFormCOMSetup*>(d);
      // ASSERT_NE returns from this lambda on failure, so act never receives a null form.
      ASSERT_NE(form, nullptr);
      act(Controls(form));
    });
    // In every test here Execute yields true after OK and false after Abort.
    return dlg.Execute();
  }
  // Clicking OK ends Execute with true and writes the controls back to the dialog's port.
  static void Ok(const Controls& f) { f.ButtonOk->click(); }
};

}  // namespace

// Opens the window over a port set by Base, checks every text, list and preselection, then aborts,
// so the port's configuration must come back unchanged.
TEST_F(SerExt, ShowsItsTextsListsAndThePortsSettings) {
  TSerial port;
  Base(port);
  const TSerialConfig before = port.GetConfig();
  TSerExtDlg dlg;
  dlg.SetSerial(&port);
  EXPECT_FALSE(Run(dlg, [](const Controls& f) {
    Screenshot(f.form, "FormCOMSetup");
    EXPECT_EQ(f.form->objectName(), "FormCOMSetup");
    EXPECT_EQ(f.form->windowTitle(), "Einstellungen");
    const QList<QPair<QLabel*, QString>> labels = {
        {f.Label1, "&Schnittstelle"}, {f.Label2, "&Baudrate"},
        {f.Label3, "&Datenbit"},      {f.Label4, QString::fromUtf8("&Paritätsbit")},
        {f.Label5, "St&oppbits"},     {f.Label6, "&Empfangspuffer"},
        {f.Label7, "Se&ndepuffer"}};
    // The ampersand in each text marks that label's keyboard mnemonic, so the texts are compared
    // with it.
    for (const auto& [label, text] : labels) EXPECT_EQ(label->text(), text);
    // Only Label2's buddy is checked: its mnemonic moves focus to the rate list.
    EXPECT_EQ(f.Label2->buddy(), f.ComboBoxBaudrate);
    EXPECT_EQ(f.GroupBox1->title(), " Format ");
    EXPECT_EQ(f.GroupBox2->title(), " Handshake ");
    EXPECT_EQ(f.GroupBox3->title(), QString::fromUtf8(" Übertragungspuffer "));
    EXPECT_EQ(f.CheckBoxRTSCTS->text(), "RTS/CTS-Handshake");
    EXPECT_EQ(f.CheckBoxDTRDSR->text(), "D&TR/DSR-Handshake");
    EXPECT_EQ(f.CheckBoxSoft->text(), "&XOn/XOff-Protokoll");
    EXPECT_EQ(f.ButtonOk->text(), "&Ok");
    EXPECT_EQ(f.ButtonAbort->text(), "&Abbrechen");
    EXPECT_TRUE(f.EditBufR->isReadOnly());

    EXPECT_EQ(Items(f.ComboBoxPort), (QStringList{"COM1", "COM3", "COM12", "COM20"}));
    EXPECT_EQ(Items(f.ComboBoxBaudrate),
              (QStringList{"50",    "110",    "150",    "300",    "600",    "1200",   "2400",
                           "4800",  "9600",   "14400",  "19200",  "28800",  "38400",  "56000",
                           "57600", "115200", "128000", "230400", "256000", "460800", "921600"}));
    EXPECT_EQ(Items(f.ComboBoxDatabit), (QStringList{"4", "5", "6", "7", "8"}));
    EXPECT_EQ(Items(f.ComboBoxParity), (QStringList{"none", "odd", "even", "mark", "space"}));
    EXPECT_EQ(Items(f.ComboBoxStop), (QStringList{"1", "1,5", "2"}));

    // Each preselection below is what Base set on the port; DTR/DSR stays unticked because Base
    // leaves it off.
    EXPECT_EQ(f.ComboBoxPort->currentText(), "COM3");
    EXPECT_EQ(f.ComboBoxBaudrate->currentText(), "19200");
    EXPECT_EQ(f.ComboBoxDatabit->currentText(), "7");
    EXPECT_EQ(f.ComboBoxParity->currentText(), "even");
    EXPECT_EQ(f.ComboBoxStop->currentText(), "2");
    EXPECT_TRUE(f.CheckBoxRTSCTS->isChecked());
    EXPECT_FALSE(f.CheckBoxDTRDSR->isChecked());
    EXPECT_TRUE(f.CheckBoxSoft->isChecked());
    EXPECT_EQ(f.EditBufR->text(), "16384");
    // The up-down position is the exponent of the buffer size: 2^14 = 16384 and 2^12 = 4096.
    EXPECT_EQ(f.UpDown1->Position(), 14);
    EXPECT_EQ(f.EditBufT->text(), "4096");
    EXPECT_EQ(f.UpDown2->Position(), 12);
    f.ButtonAbort->click();
  }));
  EXPECT_EQ(port.GetConfig(), before);
}

TEST_F(SerExt, EachControlChangesItsSettingAfterOk) {
  // Each case pairs one control's action with the single field it should change relative to Base;
  // "nothing" checks that OK with no action writes back exactly Base's settings.
  struct Case {
    const char* what;
    std::function<void(const Controls&)> act;
    std::function<void(TSerialConfig&)> change;
  } cases[] = {
      {"nothing", [](const Controls&) {}, [](TSerialConfig&) {}},
      {"port", [](const Controls& f) { Choose(f.ComboBoxPort, "COM12"); },
       [](TSerialConfig& c) { c.COMPort = 12; }},
      {"rate", [](const Controls& f) { Choose(f.ComboBoxBaudrate, "28800"); },
       [](TSerialConfig& c) { c.Baudrate = 28800; }},
      {"data bits", [](const Controls& f) { Choose(f.ComboBoxDatabit, "5"); },
       [](TSerialConfig& c) { c.DataBits = db_5; }},
      {"parity", [](const Controls& f) { Choose(f.ComboBoxParity, "mark"); },
       [](TSerialConfig& c) { c.ParityBit = TParityBit::mark; }},
      {"stop bits", [](const Controls& f) { Choose(f.ComboBoxStop, "1,5"); },
       [](TSerialConfig& c) { c.StopBits = sb_15; }},
      {"RTS/CTS off", [](const Controls& f) { f.CheckBoxRTSCTS->click(); },
       [](TSerialConfig& c) { c.HandshakeRtsCts = false; }},
      {"DTR/DSR on", [](const Controls& f) { f.CheckBoxDTRDSR->click(); },
       [](TSerialConfig& c) { c.HandshakeDtrDsr = true; }},
      {"XOn/XOff off", [](const Controls& f) { f.CheckBoxSoft->click(); },
       [](TSerialConfig& c) { c.HandshakeXOnXOff = false; }},
      {"receive queue up", [](const Controls& f) { f.UpDown1->ButtonUp()->click(); },
       [](TSerialConfig& c) { c.BufSizeRec = 32768; }},
      {"transmit queue up", [](const Controls& f) { f.UpDown2->ButtonUp()->click(); },
       [](TSerialConfig& c) { c.BufSizeTrm = 8192; }},
  };
  TSerExtDlg dlg;  // one dialog for all: its control block is kept between calls
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh port per case, so each case is measured against Base plus its own change only.
    TSerial port;
    Base(port);
    // want starts as Base's configuration and c.change edits only the field the control owns; for
    // example one click up on the receive up-down moves 16384 to 32768, position 14 to 15.
    TSerialConfig want = port.GetConfig();
    c.change(want);
    dlg.SetSerial(&port);
    EXPECT_TRUE(Run(dlg, [&](const Controls& f) {
      c.act(f);
      Ok(f);
    }));
    // The whole configuration is compared, so a control that altered a second setting would fail
    // here too.
    EXPECT_EQ(port.GetConfig(), want);
  }
}

// Changes every control, aborts, and checks both that the controls return to the state recorded
// when the window was made and that the port is untouched.
TEST_F(SerExt, CancelRestoresTheWindowAndChangesNothing) {
  TSerial port;
  Base(port);
  const TSerialConfig before = port.GetConfig();
  TSerExtDlg dlg;
  dlg.SetSerial(&port);
  EXPECT_FALSE(Run(dlg, [](const Controls& f) {
    // Last() is the record the window returns its controls to on Abort.
    EXPECT_EQ(f.form->Last().LastPort, 0) << "the first port, selected when the window was made";
    EXPECT_EQ(f.form->Last().LastBaud, -1) << "the lists were still empty";
    Choose(f.ComboBoxPort, "COM12");
    Choose(f.ComboBoxBaudrate, "115200");
    Choose(f.ComboBoxDatabit, "8");
    Choose(f.ComboBoxParity, "none");
    Choose(f.ComboBoxStop, "1");
    f.CheckBoxRTSCTS->click();
    f.CheckBoxDTRDSR->click();
    f.CheckBoxSoft->click();
    f.UpDown1->ButtonDown()->click();
    f.UpDown2->ButtonUp()->click();
    f.ButtonAbort->click();
    // After Abort the lists sit at the record's indexes 0 and -1 and all three switches are
    // unticked, even though the port has two handshakes on.
    EXPECT_EQ(f.ComboBoxPort->currentIndex(), 0);
    EXPECT_EQ(f.ComboBoxBaudrate->currentIndex(), -1);
    EXPECT_FALSE(f.CheckBoxRTSCTS->isChecked());
    EXPECT_FALSE(f.CheckBoxDTRDSR->isChecked());
    EXPECT_FALSE(f.CheckBoxSoft->isChecked());
    // The buffer fields go back to the port's 16384 and 4096, undoing the down and up clicks.
    EXPECT_EQ(f.form->BufSizeR(), 16384);
    EXPECT_EQ(f.EditBufR->text(), "16384");
    EXPECT_EQ(f.EditBufT->text(), "4096");
  }));
  EXPECT_EQ(port.GetConfig(), before);
}

TEST_F(SerExt, PortsAboveSeventeenAndUnlistedPortsStayOnOk) {
  struct Case {
    int port;
    QList<int> removed;
    QString selected;
  } cases[] = {
      {20, {}, "COM20"}, {12, {12}, ""},  // unplugged after it was chosen
  };
  TSerExtDlg dlg;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    TSerial port;
    port.SetCOMPort(c.port);
    // Removing port 12 and rechecking takes COM12 out of the list, so the window finds nothing to
    // select and shows an empty text.
    for (int p : c.removed) RemovePort(p);
    COMManager->RecheckPorts();
    dlg.SetSerial(&port);
    EXPECT_TRUE(Run(dlg, [&](const Controls& f) {
      EXPECT_EQ(f.ComboBoxPort->currentText(), c.selected);
      Ok(f);
    }));
    // OK must leave the port number as it was, both for COM20, which is listed, and for COM12,
    // which is gone.
    EXPECT_EQ(port.COMPort(), c.port);
  }
}

TEST_F(SerExt, ARateTheTableLacksIsShownAs9600AndKeptUnlessARateIsChosen) {
  TSerial port;
  port.SetBaudrate(56000);
  // The port stores 56195 for a requested 56000, a rate the window's table lacks.
  ASSERT_EQ(port.Baudrate(), 56195);
  TSerExtDlg dlg;
  dlg.SetSerial(&port);
  EXPECT_TRUE(Run(dlg, [](const Controls& f) {
    EXPECT_EQ(f.ComboBoxBaudrate->currentText(), "9600");
    Ok(f);
  }));
  // OK without touching the list keeps 56195: only a rate picked in the list is written back.
  EXPECT_EQ(port.Baudrate(), 56195);

  EXPECT_TRUE(Run(dlg, [](const Controls& f) {
    Choose(f.ComboBoxBaudrate, "9600");  // the one shown, chosen on purpose
    Ok(f);
  }));
  // Picking 9600 explicitly writes it, although it was already the shown text.
  EXPECT_EQ(port.Baudrate(), 9600);
}

TEST_F(SerExt, AHandshakeSwitchedOffMeanwhileOpensUnticked) {
  TSerial port;
  Base(port);
  TSerExtDlg dlg;
  dlg.SetSerial(&port);
  // The first OK stores RTS/CTS on into the dialog's DCB, which the dialog keeps between calls.
  EXPECT_TRUE(Run(dlg, [](const Controls& f) { Ok(f); }));
  EXPECT_TRUE(port.HandshakeRtsCts());
  // The handshakes are switched off on the port between the two calls.
  port.SetHandshakeRtsCts(false);
  port.SetHandshakeXOnXOff(false);
  EXPECT_TRUE(Run(dlg, [](const Controls& f) {
    // The ticks follow the port at each opening, not the DCB kept from the first call.
    EXPECT_FALSE(f.CheckBoxRTSCTS->isChecked());
    EXPECT_FALSE(f.CheckBoxSoft->isChecked());
    Ok(f);
  }));
  EXPECT_FALSE(port.HandshakeRtsCts());
  // OK with RTS/CTS unticked clears both the two-bit RTS control field and the CTS output flow bit
  // in the kept DCB.
  EXPECT_EQ(GetDCBFlag(dlg.dcb(), dcb_fRtsControl), 0u);
  EXPECT_EQ(GetDCBFlag(dlg.dcb(), dcb_fOutxCtsFlow), 0u);
}

TEST_F(SerExt, QueueSizesArePowersOfTwoFrom16To1048576) {
  TSerial port;
  Base(port);
  TSerExtDlg dlg;
  dlg.SetSerial(&port);
  EXPECT_TRUE(Run(dlg, [](const Controls& f) {
    // From 14, ten clicks reach 4 and the last two leave it there, so 4, or 16 bytes, is the lower
    // end.
    for (int i = 0; i < 12; ++i) f.UpDown1->ButtonDown()->click();
    EXPECT_EQ(f.UpDown1->Position(), 4);
    EXPECT_EQ(f.EditBufR->text(), "16");
    // From 12, eight clicks reach 20 and the last two leave it there, so 20, or 1048576 bytes, is
    // the upper end.
    for (int i = 0; i < 10; ++i) f.UpDown2->ButtonUp()->click();
    EXPECT_EQ(f.UpDown2->Position(), 20);
    EXPECT_EQ(f.EditBufT->text(), "1048576");
    Ok(f);
  }));
  EXPECT_EQ(port.BufSizeRec(), 4096) << "the port's own lower limit";
  EXPECT_EQ(port.BufSizeTrm(), 1048576);
}

TEST_F(SerExt, TheLinksLayoutLeavesOnlyThePortListAndTheButtons) {
  TSerial port;
  TSerExtDlg dlg;
  dlg.SetSerial(&port);
  dlg.PositionDlg = poOwnerFormCenter;
  // With all three groups of settings turned off, the window only lets a port be chosen.
  dlg.HasParamSettings = dlg.HasHandshakeSettings = dlg.HasBufferSettings = false;
  EXPECT_TRUE(Run(dlg, [](const Controls& f) {
    for (QWidget* w : {static_cast<QWidget*>(f.ComboBoxPort), static_cast<QWidget*>(f.ButtonOk),
                       static_cast<QWidget*>(f.ButtonAbort)})
      EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    for (QWidget* w : std::initializer_list<QWidget*>{
             f.ComboBoxBaudrate, f.ComboBoxDatabit, f.ComboBoxParity, f.ComboBoxStop,
             f.CheckBoxRTSCTS, f.CheckBoxDTRDSR, f.CheckBoxSoft, f.EditBufR, f.EditBufT, f.UpDown1,
             f.UpDown2})
      EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    // Labels keep their enabled state while the controls they name are disabled.
    EXPECT_TRUE(f.Label2->isEnabled()) << "labels stay";
    Screenshot(f.form, "FormCOMSetup-link");
    Choose(f.ComboBoxPort, "COM12");
    Ok(f);
  }));
  // The port choice still reaches the port in this layout.
  EXPECT_EQ(port.COMPort(), 12);
}

TEST_F(SerExt, WithoutAPortAndAtItsDesignedPlace) {
  TSerExtDlg dlg;
  // Without SetSerial the window opens with its own defaults, at LeftDlg and TopDlg.
  dlg.LeftDlg = 40;
  dlg.TopDlg = 30;
  EXPECT_TRUE(Run(dlg, [](const Controls& f) {
    EXPECT_EQ(f.form->pos(), QPoint(40, 30));
    EXPECT_EQ(f.ComboBoxPort->currentText(), "COM1");
    EXPECT_EQ(f.EditBufR->text(), "2048");
    // 11 is the exponent of the default 2048.
    EXPECT_EQ(f.UpDown1->Position(), 11);
    EXPECT_EQ(f.ComboBoxBaudrate->currentText(), "9600");
    Choose(f.ComboBoxBaudrate, "57600");
    Ok(f);
  }));
  EXPECT_EQ(dlg.dcb().BaudRate, 9600u) << "without a port the choice goes nowhere";

  auto port = std::make_unique<TSerial>();
  dlg.SetSerial(port.get());
  port.reset();
  EXPECT_EQ(dlg.Serial(), nullptr) << "a destroyed port is forgotten";
}

// A designed place beyond a small screen, or an owner partly off it, keeps the window on the
// screen's usable area; a place on it is kept as designed.
TEST_F(SerExt, APlaceOffTheScreenIsMovedOntoIt) {
  // All checks are made against the primary screen's available geometry, the part not taken by
  // items such as taskbars.
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  QWidget owner;
  // The owner's top-left sits 100 by 80 pixels inside the bottom-right corner, so nearly all of
  // its 1038 by 702 pixels lie off the screen, and centring on it would place the dialog off the
  // screen as well.
  owner.setGeometry(screen.right() - 100, screen.bottom() - 80, 1038, 702);
  owner.show();
  const struct {
    const char* Name;
    TPosition Position;
    QPoint Designed;
  } cases[] = {
      {"designed beyond the right", poDesigned, QPoint(screen.right() + 2000, 40)},
      {"designed above and left", poDesigned, QPoint(-3000, -3000)},
      {"over an owner mostly off the screen", poOwnerFormCenter, QPoint()},
      {"designed on the screen", poDesigned, screen.topLeft() + QPoint(40, 30)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    QDialog form;
    form.setFixedSize(256, 297);
    KxForm_SetPosition(&form, c.Position, c.Designed.x(), c.Designed.y(), &owner);
    // Whatever the case, the whole frame must lie inside the usable area.
    EXPECT_TRUE(screen.contains(form.frameGeometry()));
    // Only a designed place whose 256 by 297 rectangle already fits must be kept as given; the
    // last case, 40 by 30 in from the area's corner, fits on any usable area of at least 296 by
    // 327.
    if (c.Position == poDesigned && screen.contains(QRect(c.Designed, form.size()))) {
      EXPECT_EQ(form.pos(), c.Designed);
    }
  }
  // The settings window at a designed place beyond the screen.
  TSerExtDlg dlg;
  // 500 pixels past the right edge, so opening must move the settings window left onto the screen.
  dlg.LeftDlg = screen.right() + 500;
  dlg.TopDlg = 30;
  EXPECT_FALSE(Run(dlg, [&](const Controls& f) {
    EXPECT_TRUE(screen.contains(f.form->frameGeometry()));
    f.ButtonAbort->click();
  }));
}

// SetDCBFlag and GetDCBFlag pack values into bit fields of TKxDCB::Flags; each case writes once
// into an all-ones word and once into a zero word.
TEST(DCBFlags, FieldsOfOneOrTwoBits) {
  struct Case {
    int position;
    uint32_t value, stored;
  } cases[] = {
      {dcb_fParity, 1, 1},       {dcb_fParity, 3, 1},     {dcb_fDtrControl, 2, 2},
      {dcb_fDtrControl, 7, 3},   {dcb_fRtsControl, 2, 2}, {dcb_fInX, 1, 1},
      {dcb_fAbortOnError, 0, 0},
  };
  for (const Case& c : cases) {
    TKxDCB d;
    d.Flags = 0xFFFFFFFFu;
    // A value wider than its field is cut to fit: 3 into the one-bit parity field stores 1, and 7
    // into the two-bit DTR control field stores 3.
    SetDCBFlag(d, c.position, c.value);
    EXPECT_EQ(GetDCBFlag(d, c.position), c.stored) << c.position;
    // Positions 4 and 12 are the two-bit DTR and RTS control fields, as in the Win32 DCB layout;
    // every other case here is one bit wide.
    const uint32_t width = c.position == 4 || c.position == 12 ? 3u : 1u;
    // ORing the field's mask back in must give all ones again, so no bit outside the field was
    // cleared; with fAbortOnError and value 0 only that one bit drops.
    EXPECT_EQ(d.Flags | (width << c.position), 0xFFFFFFFFu) << "neighbours untouched";
    d.Flags = 0;
    SetDCBFlag(d, c.position, c.value);
    // From zero, the word must hold exactly the stored value shifted into place; for example 2 at
    // position 12 gives 0x2000.
    EXPECT_EQ(d.Flags, c.stored << c.position);
  }
}
