// The port configuration dialog: its lists, the preselection from the port, what each list does
// after OK, Cancel, the kept record and the handshake bits.
#include <QPushButton>

#include "DialogTestTree.h"
#include "SerialStdDlg.h"

namespace {

class SerStd : public DialogTree {
 protected:
  // Same format as in the settings-window tests, with RTS/CTS on, so FlowControl opens at
  // Hardware.
  static void Base(TSerial& s) {
    s.SetCOMPort(3);
    s.SetBaudrate(19200);
    s.SetDataBits(db_7);
    s.SetParityBit(TParityBit::even);
    s.SetStopBits(sb_2);
    s.SetHandshakeRtsCts(true);
    // Settings the dialog has no say in.
    s.SetHandshakeDtrDsr(true);
    s.SetRTSActive(true);
    s.SetDTRActive(true);
  }
  // act runs inside the dialog once it is shown; Execute yields true after OK and false after
  // Cancel or reject.
  static bool Run(TSerStdDlg& dlg, std::function<void(QDialog*)> act) {
    WhenModal(std::move(act));
    return dlg.Execute();
  }
  static QComboBox* List(QDialog* d, const char* name) { return Child<QComboBox>(d, name); }
  static void Ok(QDialog* d) { Child<QPushButton>(d, "ButtonOk")->click(); }
};

}  // namespace

TEST_F(SerStd, OffersTheRatesAndFormatsAndShowsThePortsSettings) {
  TSerial port;
  Base(port);
  const TSerialConfig before = port.GetConfig();
  TSerStdDlg dlg;
  dlg.SetSerial(&port);
  EXPECT_FALSE(Run(dlg, [](QDialog* d) {
    Screenshot(d, "KxCommConfigDlg");
    EXPECT_EQ(d->objectName(), "KxCommConfigDlg");
    // The title carries the COM number of the dialog's port.
    EXPECT_EQ(d->windowTitle(), "Port Settings - COM3");
    EXPECT_EQ(Items(List(d, "BitsPerSecond")),
              (QStringList{"110", "300", "600", "1200", "2400", "4800", "9600", "14400", "19200",
                           "28800", "38400", "56000", "57600", "115200", "128000", "230400",
                           "256000", "460800", "921600"}));
    EXPECT_EQ(Items(List(d, "DataBits")), (QStringList{"5", "6", "7", "8"}));
    EXPECT_EQ(Items(List(d, "Parity")), (QStringList{"None", "Odd", "Even", "Mark", "Space"}));
    EXPECT_EQ(Items(List(d, "StopBits")), (QStringList{"1", "1.5", "2"}));
    EXPECT_EQ(Items(List(d, "FlowControl")), (QStringList{"Xon / Xoff", "Hardware", "None"}));
    EXPECT_EQ(List(d, "BitsPerSecond")->currentText(), "19200");
    EXPECT_EQ(List(d, "DataBits")->currentText(), "7");
    EXPECT_EQ(List(d, "Parity")->currentText(), "Even");
    EXPECT_EQ(List(d, "StopBits")->currentText(), "2");
    EXPECT_EQ(List(d, "FlowControl")->currentText(), "Hardware");
    Choose(List(d, "BitsPerSecond"), "300");
    Choose(List(d, "FlowControl"), "None");
    Child<QPushButton>(d, "ButtonCancel")->click();
  }));
  // Cancel after changing the rate and the flow control writes nothing back.
  EXPECT_EQ(port.GetConfig(), before);
}

TEST_F(SerStd, EachListChangesItsSettingAfterOk) {
  struct Case {
    const char* what;
    const char* list;
    const char* item;
    std::function<void(TSerialConfig&)> change;
  } cases[] = {
      {"nothing", "BitsPerSecond", "19200", [](TSerialConfig&) {}},
      {"rate", "BitsPerSecond", "115200", [](TSerialConfig& c) { c.Baudrate = 115200; }},
      {"data bits", "DataBits", "5", [](TSerialConfig& c) { c.DataBits = db_5; }},
      {"parity", "Parity", "Odd", [](TSerialConfig& c) { c.ParityBit = TParityBit::odd; }},
      {"no parity", "Parity", "None", [](TSerialConfig& c) { c.ParityBit = TParityBit::none; }},
      {"stop bits", "StopBits", "1.5", [](TSerialConfig& c) { c.StopBits = sb_15; }},
      {"XOn/XOff", "FlowControl", "Xon / Xoff",
       [](TSerialConfig& c) { c.HandshakeRtsCts = false, c.HandshakeXOnXOff = true; }},
      {"no flow control", "FlowControl", "None",
       [](TSerialConfig& c) { c.HandshakeRtsCts = false; }},
  };
  TSerStdDlg dlg;  // its record is kept from one call to the next
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSerial port;
    Base(port);
    TSerialConfig want = port.GetConfig();
    // c.change touches only what the chosen item moves; None clears only RTS/CTS because Base
    // never turns XOn/XOff on.
    c.change(want);
    dlg.SetSerial(&port);
    EXPECT_TRUE(Run(dlg, [&](QDialog* d) {
      Choose(List(d, c.list), QString::fromLatin1(c.item));
      Ok(d);
    }));
    EXPECT_EQ(port.GetConfig(), want);
    // Parity checking follows the parity: on for Odd or Even, off for None.
    EXPECT_EQ(port.ParityCheck(), want.ParityBit != TParityBit::none);
  }

  // Hardware flow control from none.
  TSerial port;
  dlg.SetSerial(&port);
  EXPECT_TRUE(Run(dlg, [](QDialog* d) {
    // A fresh port has no handshake, so the list opens at None.
    EXPECT_EQ(List(d, "FlowControl")->currentText(), "None");
    Choose(List(d, "FlowControl"), "Hardware");
    Ok(d);
  }));
  EXPECT_TRUE(port.HandshakeRtsCts());
  EXPECT_FALSE(port.HandshakeXOnXOff());
}

TEST_F(SerStd, XOnXOffAloneTurnsAnEarlierRtsCtsHandshakeOff) {
  TSerial port;
  port.SetHandshakeRtsCts(true);
  TSerStdDlg dlg;
  dlg.SetSerial(&port);
  // This first OK leaves the RTS/CTS bits set in the kept record.
  EXPECT_TRUE(Run(dlg, [](QDialog* d) { Ok(d); }));
  EXPECT_TRUE(port.HandshakeRtsCts());

  port.SetHandshakeRtsCts(false);
  port.SetHandshakeXOnXOff(true);
  EXPECT_TRUE(Run(dlg, [](QDialog* d) {
    // With only XOn/XOff on the port the list shows Xon / Xoff, and OK must clear the CTS flow and
    // RTS control bits the first call left in the record.
    EXPECT_EQ(List(d, "FlowControl")->currentText(), "Xon / Xoff");
    Ok(d);
  }));
  EXPECT_FALSE(port.HandshakeRtsCts());
  EXPECT_TRUE(port.HandshakeXOnXOff());
  EXPECT_EQ(dlg.cc().dcb.Flag(dcb_fOutxCtsFlow), 0u);
  EXPECT_EQ(dlg.cc().dcb.Flag(dcb_fRtsControl), 0u);
}

TEST_F(SerStd, ValuesTheListsLackAreShownAndKept) {
  struct Case {
    int frequency, rate;
    TDataBits bits;
    QString shownRate, shownBits;
  } cases[] = {
      {9216000, 56000, db_4, "56195", "4"},  // the clock's nearest rate to 56000
      {0, 50, db_8, "50", "8"},
  };
  TSerStdDlg dlg;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    TSerial port;
    port.SetFrequency(c.frequency);
    port.SetBaudrate(c.rate);
    port.SetDataBits(c.bits);
    const TSerialConfig before = port.GetConfig();
    dlg.SetSerial(&port);
    EXPECT_TRUE(Run(dlg, [&](QDialog* d) {
      // Rates and data bit counts absent from the lists are displayed as their own values, 56195
      // and 4 here; with frequency 0 the requested 50 stays 50.
      EXPECT_EQ(List(d, "BitsPerSecond")->currentText(), c.shownRate);
      EXPECT_EQ(List(d, "DataBits")->currentText(), c.shownBits);
      Ok(d);
    }));
    // OK with nothing chosen keeps every setting as it was.
    EXPECT_EQ(port.GetConfig(), before);
  }
}

TEST_F(SerStd, NamesTheDeviceAndForgetsADestroyedPort) {
  TSerStdDlg dlg;
  // The kept record's values before any port is set.
  EXPECT_EQ(dlg.cc().dwSize, 52u);
  EXPECT_EQ(dlg.cc().wVersion, 1);
  EXPECT_EQ(dlg.cc().dcb.BaudRate, 9600u);
  EXPECT_EQ(dlg.cc().dcb.ByteSize, 8);
  EXPECT_TRUE(Run(dlg, [](QDialog* d) {
    EXPECT_EQ(d->windowTitle(), "Port Settings - COM1");
    Choose(List(d, "BitsPerSecond"), "2400");
    Ok(d);
  }));
  EXPECT_EQ(dlg.cc().dcb.BaudRate, 2400u) << "the record is kept";

  auto port = std::make_unique<TSerial>();
  port->SetCOMPort(12);
  dlg.SetSerial(port.get());
  EXPECT_TRUE(Run(dlg, [](QDialog* d) {
    EXPECT_EQ(d->windowTitle(), "Port Settings - COM12");
    Ok(d);
  }));
  // Destroying the port clears the dialog's pointer, and the next opening names COM1 again, as
  // with no port at all.
  port.reset();
  EXPECT_EQ(dlg.Serial(), nullptr);
  EXPECT_FALSE(Run(dlg, [](QDialog* d) {
    EXPECT_EQ(d->windowTitle(), "Port Settings - COM1");
    d->reject();
  }));
}
