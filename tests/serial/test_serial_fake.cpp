// The serial port against fake devices: settings, the device control block, time-outs, event
// mask, the open and close sequences, dispatch and transfers, the rate timer.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <atomic>
#include <cerrno>

#include "KxCommFake.h"
#include "KxTestSupport.h"
#include "SerialTestTree.h"

using namespace KxWin;

namespace {

class SerialFake : public SerialTree {
 protected:
  // The settings the instrument link's layout gives.
  static void LinkSettings(TSerial& s) {
    s.SetCOMPort(1);
    s.SetEventChar(10);
    s.SetTrmTimeOut(1000);
    // An OnRxChar handler makes the open ask for received characters and start a reader thread.
    s.OnRxChar = [](QObject*) {};
  }
  // Lives for the whole test, so every port opened here talks to fake devices whose calls and
  // state the test reads back.
  TKxFakeCommPorts fake;
};

}  // namespace

TEST_F(SerialFake, DefaultsAndSetterRules) {
  TSerial s;
  // The default port is the first listed one, here 1.
  EXPECT_EQ(s.COMPort(), 1) << "the first listed port";
  EXPECT_FALSE(s.Active());
  EXPECT_EQ(s.Frequency(), 9216000);
  EXPECT_EQ(s.Baudrate(), 9600);
  EXPECT_EQ(s.DataBits(), db_8);
  EXPECT_EQ(s.BufSizeRec(), 16384);
  EXPECT_EQ(s.BufSizeTrm(), 16384);
  EXPECT_EQ(s.XOffLimit(), 8192);
  EXPECT_EQ(s.XOnLimit(), 512);
  EXPECT_EQ(s.ErrorChar(), '?');
  EXPECT_EQ(s.EventChar(), 13);
  EXPECT_TRUE(s.EnableEvents());
  EXPECT_TRUE(s.SyncWait());
  EXPECT_FALSE(s.SyncEventHandling());
  EXPECT_EQ(s.ThreadPriority(), tpNormal);

  struct BaudCase {
    int frequency, value, expected;
  } bauds[] = {
      {9216000, 9600, 9600},
      {9216000, 115200, 115200},
      {9216000, 56000, 56195},
      {9216000, 10, 50},
      {9216000, 2000000, 921600},
      {0, 1000000, 921600},
      {0, 75, 75},
      {9216000, 0, 50},
      {9216000, -9600, 50},
      {9216000, 10000000, 921600},  // above the clock: no division by zero
      {1000, 2000, 1000},
  };
  for (const BaudCase& c : bauds) {
    s.SetFrequency(c.frequency);
    // With a nonzero frequency the rate becomes frequency divided by the whole divisor
    // frequency/rate, which is at least 1. For example, 9216000/56000 gives divisor 164 and rate
    // 56195. At frequency 1000 a rate of 2000 gives divisor 0, raised to 1, so the rate is 1000.
    // Results stay within 50..921600, and with frequency 0 the value is only limited to that
    // range.
    s.SetBaudrate(c.value);
    EXPECT_EQ(s.Baudrate(), c.expected) << c.frequency << " " << c.value;
  }

  s.SetBufSizeRec(1000);
  // The receive buffer is at least 4096, and XOffLimit, which was 8192, is pulled down to the new
  // size.
  EXPECT_EQ(s.BufSizeRec(), 4096);
  EXPECT_EQ(s.XOffLimit(), 4096);
  EXPECT_EQ(s.XOnLimit(), 512);
  s.SetBufSizeRec(16384);
  s.SetXOffLimit(8192);
  // XOffLimit stays above XOnLimit, so 100 becomes 512 + 1.
  s.SetXOffLimit(100);
  EXPECT_EQ(s.XOffLimit(), 513);
  s.SetXOffLimit(8192);
  // XOnLimit stays below XOffLimit, so 9000 becomes 8192 - 1; negative values become 0.
  s.SetXOnLimit(9000);
  EXPECT_EQ(s.XOnLimit(), 8191);
  s.SetXOnLimit(-5);
  EXPECT_EQ(s.XOnLimit(), 0);
  // XOffLimit is at most the receive buffer size, here 16384.
  s.SetXOffLimit(50000);
  EXPECT_EQ(s.XOffLimit(), 16384);
  s.SetBufSizeRec(4096);
  // Shrinking the buffer to 4096 pulled XOffLimit down to 4096, so XOnLimit can reach only 4095.
  s.SetXOnLimit(5000);
  EXPECT_EQ(s.XOnLimit(), 4095);
  // The transmit buffer has the same 4096 floor.
  s.SetBufSizeTrm(10);
  EXPECT_EQ(s.BufSizeTrm(), 4096);

  // Negative values become 0; 100000 is cut to 4096 here, where the receive buffer is also 4096.
  s.SetDataSize(-1);
  EXPECT_EQ(s.DataSize(), 0);
  s.SetDataSize(100000);
  EXPECT_EQ(s.DataSize(), 4096);
  s.SetRecTimeOut(-1);
  s.SetTrmTimeOut(-7);
  EXPECT_EQ(s.RecTimeOut(), 0);
  EXPECT_EQ(s.TrmTimeOut(), 0);
  s.SetParityBit(TParityBit::even);
  // ParityCheck is on for any parity except none.
  EXPECT_TRUE(s.ParityCheck());
  s.SetParityBit(TParityBit::none);
  EXPECT_FALSE(s.ParityCheck());

  // Only listed ports and 0 are taken. Index 1 is port 3, and indexes outside 0..2 are ignored.
  s.SetCOMPort(7);
  EXPECT_EQ(s.COMPort(), 1) << "an unlisted port is ignored";
  s.SetCOMPort(12);
  EXPECT_EQ(s.COMPort(), 12);
  s.SetCOMPort(0);
  EXPECT_EQ(s.COMPort(), 0);
  s.PortByIndex(1);
  EXPECT_EQ(s.COMPort(), 3);
  s.PortByIndex(3);
  s.PortByIndex(-1);
  EXPECT_EQ(s.COMPort(), 3);
}

TEST_F(SerialFake, ConfigRecordTravelsThroughTheSetters) {
  TSerial s;
  TSerialConfig c = s.GetConfig();
  EXPECT_TRUE(c.Valid);
  c.COMPort = 12;
  c.Baudrate = 56000;
  c.ParityBit = TParityBit::odd;
  c.BufSizeRec = 1000;
  c.XOffLimit = 9000;
  c.XOnLimit = 100;
  c.TrmTimeOut = -3;
  c.HandshakeXOnXOff = true;
  // SetConfig goes through the setters, so the record gets the same limits: 56000 becomes 56195,
  // 1000 becomes 4096, XOffLimit 9000 is pulled to that size, and -3 becomes 0.
  s.SetConfig(c);
  EXPECT_EQ(s.COMPort(), 12);
  EXPECT_EQ(s.Baudrate(), 56195);
  EXPECT_TRUE(s.ParityCheck());
  EXPECT_EQ(s.BufSizeRec(), 4096);
  EXPECT_EQ(s.XOffLimit(), 4096);
  EXPECT_EQ(s.XOnLimit(), 100);
  EXPECT_EQ(s.TrmTimeOut(), 0);
  EXPECT_TRUE(s.HandshakeXOnXOff());

  TSerialConfig unlisted = s.GetConfig();
  unlisted.COMPort = 44;
  unlisted.Baudrate = 9600;
  // The unlisted port is ignored while the record's other fields still apply.
  s.SetConfig(unlisted);
  EXPECT_EQ(s.COMPort(), 12);
  EXPECT_EQ(s.Baudrate(), 9600);

  TSerialConfig invalid = s.GetConfig();
  invalid.Valid = false;
  invalid.Baudrate = 115200;
  s.SetConfig(invalid);
  EXPECT_EQ(s.Baudrate(), 9600) << "an invalid record changes nothing";
}

TEST_F(SerialFake, OpenWithTheLinkSettings) {
  TSerial s;
  LinkSettings(s);
  s.SetActive(true);
  ASSERT_TRUE(s.Active());
  EXPECT_EQ(s.LastError(), 0);
  auto st = fake.State(QStringLiteral("COM1"));
  EXPECT_EQ(st->inQueue, 16384u);
  EXPECT_EQ(st->outQueue, 16384u);
  EXPECT_EQ(st->dcb.BaudRate, 9600u);
  EXPECT_EQ(st->dcb.ByteSize, 8);
  EXPECT_EQ(st->dcb.Parity, NOPARITY);
  EXPECT_EQ(st->dcb.StopBits, ONESTOPBIT);
  EXPECT_EQ(st->dcb.Flags, 1u) << "only fBinary";
  EXPECT_EQ(st->dcb.XonChar, 17);
  EXPECT_EQ(st->dcb.XoffChar, 19);
  EXPECT_EQ(st->dcb.XonLim, 512);
  EXPECT_EQ(st->dcb.XoffLim, 8192);
  EXPECT_EQ(st->dcb.ErrorChar, '?');
  EXPECT_EQ(st->dcb.EofChar, 26);
  EXPECT_EQ(st->dcb.EvtChar, 10);
  EXPECT_EQ(st->dcb.DCBlength, 28u);
  ASSERT_TRUE(st->timeoutsSet);
  // The first and third values are RecTimeOut and all three receive values are 0 when it is 0. The
  // fourth is 12000 divided by the rate, at least 1 (12000/9600 = 1), and the last is TrmTimeOut.
  EXPECT_EQ(st->timeouts, (TKxCommTimeouts{0, 0, 0, 1, 1000}));
  // Only OnRxChar is assigned, so only received characters are asked for.
  EXPECT_EQ(st->mask, EV_RXCHAR);
  EXPECT_NE(s.SerThread, nullptr);
  EXPECT_FALSE(st->breakOn);
  EXPECT_EQ(COMManager->Ports().Objects(0)->Owner, &s);
  EXPECT_FALSE(s.TimerTrmRate->isActive()) << "no OnMeasure or OnStalled";

  s.SetActive(true);
  EXPECT_EQ(st->opens, 1) << "a second write of True does nothing";
  // OpenComm on an open port fails without opening it again.
  EXPECT_FALSE(s.OpenComm());

  s.SetActive(false);
  EXPECT_FALSE(s.Active());
  EXPECT_EQ(s.LastError(), 0);
  EXPECT_EQ(s.SerThread, nullptr);
  EXPECT_FALSE(st->open);
  EXPECT_EQ(COMManager->Ports().Objects(0)->Owner, nullptr);
  const QStringList calls = st->Calls();
  // The close clears the event mask, then cancels pending calls, then closes the descriptor, in
  // that order.
  const int mask0 = calls.lastIndexOf(QStringLiteral("SetCommMask"));
  EXPECT_LT(mask0, calls.lastIndexOf(QStringLiteral("Cancel")));
  EXPECT_LT(calls.lastIndexOf(QStringLiteral("Cancel")),
            calls.lastIndexOf(QStringLiteral("CloseHandle")));
  EXPECT_EQ(st->mask, 0u);
}

TEST_F(SerialFake, DeviceNamesAndTimeOuts) {
  TSerial s;
  s.SetCOMPort(3);
  s.SetActive(true);
  // Ports 1 to 9 open under their plain name.
  EXPECT_EQ(fake.OpenedNames().last(), QStringLiteral("COM3"));
  EXPECT_FALSE(fake.State(QStringLiteral("COM3"))->timeoutsSet) << "both 0: left untouched";
  EXPECT_EQ(fake.State(QStringLiteral("COM3"))->mask, 0u);
  EXPECT_EQ(s.SerThread, nullptr) << "no handler: no reader thread";
  s.SetActive(false);

  s.SetCOMPort(12);
  s.SetBaudrate(115200);
  s.SetTrmTimeOut(1000);
  s.SetRecTimeOut(50);
  s.OnData = [](QObject*) {};
  s.SetActive(true);
  EXPECT_EQ(fake.OpenedNames().last(), QStringLiteral("\\\\.\\COM12"));
  auto st = fake.State(QStringLiteral("\\\\.\\COM12"));
  EXPECT_EQ(st->timeouts, (TKxCommTimeouts{50, 1, 50, 1, 1000})) << "12000 div 115200 is 0: 1";
  EXPECT_EQ(st->mask, EV_RXCHAR) << "OnData alone asks for received characters";
  s.SetActive(false);

  s.SetBaudrate(1200);
  s.SetRecTimeOut(0);
  s.SetActive(true);
  // At 1200 the fourth value is 12000/1200 = 10. RecTimeOut 0 zeroes the receive values, while
  // TrmTimeOut 1000 still makes the call happen.
  EXPECT_EQ(st->timeouts, (TKxCommTimeouts{0, 0, 0, 10, 1000}));
}

TEST_F(SerialFake, FlagWordAndEventMask) {
  struct Case {
    bool dtr, dtrHs, rts, rtsHs, xon;
    TParityBit parity;
    uint32_t dtrField, rtsField;
  } cases[] = {
      {true, false, false, false, false, TParityBit::none, 1, 0},
      {false, true, false, false, false, TParityBit::none, 2, 0},
      {true, true, true, false, false, TParityBit::none, 2, 1},
      {false, false, false, true, false, TParityBit::none, 0, 2},
      {false, false, true, true, true, TParityBit::mark, 0, 2},
  };
  for (const Case& c : cases) {
    TSerial s;
    s.SetDTRActive(c.dtr);
    s.SetHandshakeDtrDsr(c.dtrHs);
    s.SetRTSActive(c.rts);
    s.SetHandshakeRtsCts(c.rtsHs);
    s.SetHandshakeXOnXOff(c.xon);
    s.SetParityBit(c.parity);
    s.SetContinueOnXOff(true);
    s.SetUseErrorChar(true);
    s.SetEliminateNullChar(true);
    s.SetAbortOnError(true);
    s.SetActive(true);
    const TKxDCB d = fake.State(QStringLiteral("COM1"))->dcb;
    // DTR and RTS each give 1 when active and 2 when their handshake is on, the handshake taking
    // precedence, and 0 when neither is set.
    EXPECT_EQ(d.Flag(dcb_fDtrControl), c.dtrField);
    EXPECT_EQ(d.Flag(dcb_fRtsControl), c.rtsField);
    EXPECT_EQ(d.Flag(dcb_fOutxDsrFlow), uint32_t(c.dtrHs));
    EXPECT_EQ(d.Flag(dcb_fOutxCtsFlow), uint32_t(c.rtsHs));
    EXPECT_EQ(d.Flag(dcb_fOutX), uint32_t(c.xon));
    EXPECT_EQ(d.Flag(dcb_fInX), uint32_t(c.xon));
    // The parity byte is the enum's value, and fParity is set for any parity except none.
    EXPECT_EQ(d.Flag(dcb_fParity), uint32_t(c.parity != TParityBit::none));
    EXPECT_EQ(d.Parity, uint8_t(c.parity));
    EXPECT_EQ(d.Flag(dcb_fDsrSensitivity), 0u);
    // Each of the four behaviours switched on above sets its flag; fDsrSensitivity stays 0 in
    // every case.
    for (int bit :
         {dcb_fBinary, dcb_fTXContinueOnXoff, dcb_fErrorChar, dcb_fNull, dcb_fAbortOnError})
      EXPECT_EQ(d.Flag(bit), 1u) << bit;
  }

  TSerial s;
  for (TSerEvent* e : {&s.OnBreak, &s.OnCts, &s.OnDsr, &s.OnError, &s.OnRing, &s.OnDcd,
                       &s.OnEventChar, &s.OnTxEmpty})
    *e = [](QObject*) {};
  s.SetActive(true);
  // Every handler other than OnRxChar and OnData together ask for all events except received
  // characters.
  EXPECT_EQ(fake.State(QStringLiteral("COM1"))->mask, EV_ALL & ~EV_RXCHAR);
}

TEST_F(SerialFake, FailingStepLeavesItsErrorAndClosesTheDevice) {
  struct Case {
    const char* call;
    int err;
  } cases[] = {{"CreateFile", EACCES},
               {"SetupComm", EINVAL},
               {"SetCommState", EIO},
               {"SetCommMask", ENOMEM}};
  for (const Case& c : cases) {
    auto st = fake.State(QStringLiteral("COM1"));
    // All cases share one fake COM1, so each case injects one failure and clears both injections
    // at its end.
    if (QLatin1String(c.call) == QLatin1String("CreateFile"))
      fake.FailOpen(QStringLiteral("COM1"), c.err);
    else
      st->Fail(QLatin1String(c.call), c.err);
    TSerial s;
    s.OnRxChar = [](QObject*) {};
    s.SetActive(true);
    EXPECT_FALSE(s.Active()) << c.call;
    // LastError keeps the code of the step that failed, and everything the open did before it is
    // undone.
    EXPECT_EQ(s.LastError(), c.err) << c.call << ": the error of the failing step";
    EXPECT_FALSE(st->open) << c.call;
    EXPECT_EQ(s.SerThread, nullptr);
    EXPECT_EQ(s.ReceiveData(nullptr, 10), 0u);
    EXPECT_EQ(s.BufRec(), 0);
    EXPECT_EQ(COMManager->Ports().Objects(0)->Owner, nullptr);
    fake.FailOpen(QStringLiteral("COM1"), 0);
    st->Fail(QLatin1String(c.call), 0);
  }
  // A failing time-out call is ignored.
  auto st = fake.State(QStringLiteral("COM1"));
  // A failing time-out call does not fail the open; TrmTimeOut 1000 makes sure that call is made.
  st->Fail(QStringLiteral("SetCommTimeouts"), EIO);
  TSerial s;
  s.SetTrmTimeOut(1000);
  s.SetActive(true);
  EXPECT_TRUE(s.Active());
  EXPECT_EQ(s.LastError(), 0);
}

TEST_F(SerialFake, DispatchOrderDataSizeAndDisabledEvents) {
  TSerial s;
  std::mutex m;
  QStringList seen;
  auto rec = [&](const char* name) {
    return [&, name](QObject* sender) {
      EXPECT_EQ(sender, &s);
      std::lock_guard<std::mutex> lock(m);
      seen << QLatin1String(name);
    };
  };
  // Handlers are assigned out of order, so the order seen below comes from the dispatch alone.
  s.OnTxEmpty = rec("TxEmpty");
  s.OnEventChar = rec("EventChar");
  s.OnData = rec("Data");
  s.OnRxChar = rec("RxChar");
  s.OnDcd = rec("Dcd");
  s.OnRing = rec("Ring");
  s.OnError = rec("Error");
  s.OnDsr = rec("Dsr");
  s.OnCts = rec("Cts");
  s.OnBreak = rec("Break");
  s.SetDataSize(13);
  s.SetActive(true);
  auto st = fake.State(QStringLiteral("COM1"));
  // The reader must already be waiting before input and events are set, so they all arrive in one
  // wake-up.
  ASSERT_TRUE(st->WaitForWaiter(2000));
  {
    std::lock_guard<std::mutex> lock(st->m);
    st->input = QByteArray(13, 'x');
    // All events at once, with exactly DataSize bytes waiting, so OnData is raised as well.
    st->pending = EV_ALL;
    st->cv.notify_all();
  }
  auto count = [&] {
    std::lock_guard<std::mutex> lock(m);
    return seen.size();
  };
  ASSERT_TRUE(KxTest_WaitFor([&] { return count() >= 10; }, 2000));
  EXPECT_EQ(seen, (QStringList{"Break", "Cts", "Dsr", "Error", "Ring", "Dcd", "RxChar", "Data",
                               "EventChar", "TxEmpty"}));

  // Fewer than DataSize bytes waiting: no OnData.
  {
    std::lock_guard<std::mutex> lock(m);
    seen.clear();
  }
  {
    std::lock_guard<std::mutex> lock(st->m);
    // The handler read nothing, so the input is replaced by 12 bytes, one fewer than DataSize.
    st->input = QByteArray(12, 'x');
  }
  st->Raise(EV_RXCHAR);
  ASSERT_TRUE(KxTest_WaitFor([&] { return count() >= 1; }, 2000));
  // Further events are processed, so a late OnData would show.
  KxTest_Process(50);
  EXPECT_EQ(seen, QStringList{"RxChar"});

  // Disabled events are dropped; the bytes stay for the next wake-up.
  s.SetEnableEvents(false);
  {
    std::lock_guard<std::mutex> lock(m);
    seen.clear();
  }
  st->PushInput("abc");
  // Waits until the reader has taken the wake-up and waits again, so the dropped dispatch has
  // already happened.
  ASSERT_TRUE(KxTest_WaitFor(
      [&] {
        std::lock_guard<std::mutex> lock(st->m);
        return st->pending == 0 && st->waiters > 0;
      },
      2000));
  KxTest_Process(50);
  EXPECT_TRUE(seen.isEmpty());
  // The 12 earlier bytes plus abc are still unread.
  EXPECT_EQ(s.BufRec(), 15);
  s.SetActive(false);
}

TEST_F(SerialFake, ReceiverDrainsInBlocksOf256) {
  TSerial s;
  LinkSettings(s);
  std::atomic<int> wakeups{0};
  QList<uint32_t> reads;
  QByteArray got;
  std::atomic<bool> onReader{false};
  s.OnRxChar = [&](QObject*) {
    onReader = QThread::currentThread() != QCoreApplication::instance()->thread();
    char buf[256];
    while (s.BufRec() > 0) {
      // Each read asks for at most 256 bytes.
      const uint32_t n = s.ReceiveData(buf, uint32_t(qMin(256, s.BufRec())));
      reads << n;
      got.append(buf, int(n));
    }
    ++wakeups;
  };
  s.SetActive(true);
  auto st = fake.State(QStringLiteral("COM1"));
  QByteArray data;
  for (int i = 0; i < 600; ++i) data.append(char(i));
  st->PushInput(data);
  ASSERT_TRUE(KxTest_WaitFor([&] { return wakeups >= 1; }, 2000));
  s.SetActive(false);
  EXPECT_EQ(wakeups, 1);
  // The 600 bytes arrive in one wake-up and are read as 256, 256 and 600 - 512 = 88.
  EXPECT_EQ(reads, (QList<uint32_t>{256, 256, 88}));
  EXPECT_EQ(got, data);
  // Without SyncEventHandling the handler runs on the reader thread.
  EXPECT_TRUE(onReader);
  EXPECT_TRUE(st->Calls().contains(QStringLiteral("ReadFile(256)")));
}

TEST_F(SerialFake, TransferVariants) {
  TSerial s;
  char buf[8];
  // A closed port transfers nothing.
  EXPECT_EQ(s.ReceiveData(buf, 8), 0u);
  EXPECT_EQ(s.TransmittData("ab", 2), 0u);
  EXPECT_EQ(s.TransmittText("ab"), 0u);
  EXPECT_TRUE(s.ReceiveText().isEmpty());

  s.SetActive(true);
  auto st = fake.State(QStringLiteral("COM1"));
  EXPECT_EQ(s.TransmittText("hello"), 5u);
  EXPECT_EQ(s.TransmittData("!!", 2), 2u);
  EXPECT_EQ(st->written, QByteArray("hello!!"));
  EXPECT_EQ(s.ReceiveData(buf, 0), 0u);
  EXPECT_FALSE(st->Calls().join(QLatin1Char(' ')).contains(QLatin1String("ReadFile")))
      << "a read of 0 bytes makes no call";
  st->PushInput("xyz");
  EXPECT_EQ(s.ReceiveText(), QByteArray("xyz"));
  s.SetSyncWait(false);
  EXPECT_EQ(s.ReceiveData(buf, 8), 0u) << "nothing waiting, nothing asked for";
  s.SetActive(false);
  EXPECT_EQ(s.TransmittText("late"), 0u);

  // The 9x variants, bound on request, never wait.
  s.IsNT = false;
  s.SetSyncWait(true);
  s.SetActive(true);
  st->PushInput("12345");
  EXPECT_EQ(s.ReceiveData(buf, 3), 3u);
  EXPECT_EQ(s.TransmittData("ab", 2), 2u);
  // Three of the five bytes were read above, so the rest is 45.
  EXPECT_EQ(s.ReceiveText(), QByteArray("45"));
  const QStringList calls = st->Calls();
  EXPECT_TRUE(calls.contains(QStringLiteral("ReadFile(3,nowait)")));
  EXPECT_TRUE(calls.contains(QStringLiteral("WriteFile(2,nowait)")));
}

TEST_F(SerialFake, PurgeForceCharModemLinesAndBreak) {
  TSerial s;
  // On a closed port each call fails or reports 0.
  EXPECT_FALSE(s.Purge(true, true, true, true));
  EXPECT_FALSE(s.ForceChar('x'));
  EXPECT_FALSE(s.CanTransmitt());
  EXPECT_EQ(s.BufTrm(), 0);
  s.SetActive(true);
  auto st = fake.State(QStringLiteral("COM1"));
  // The first and fourth flags give TXABORT and RXCLEAR; the second and third give RXABORT and
  // TXCLEAR.
  EXPECT_TRUE(s.Purge(true, false, false, true));
  EXPECT_TRUE(s.Purge(false, true, true, false));
  EXPECT_EQ(st->purges,
            (QList<uint32_t>{PURGE_TXABORT | PURGE_RXCLEAR, PURGE_RXABORT | PURGE_TXCLEAR}));
  EXPECT_TRUE(s.ForceChar('x'));
  s.SetCommBreak(true);
  EXPECT_TRUE(st->breakOn);
  EXPECT_FALSE(s.ForceChar('y')) << "no character during a break";
  s.SetCommBreak(false);
  EXPECT_FALSE(st->breakOn);
  EXPECT_EQ(st->written, QByteArray("x"));

  struct Case {
    bool rtsCts, dtrDsr;
    uint32_t status;
    bool can;
  } cases[] = {
      {false, false, 0, true},         {true, false, MS_CTS_ON, true},
      {true, false, MS_DSR_ON, false}, {false, true, MS_DSR_ON, true},
      {true, true, MS_CTS_ON, false},  {true, true, MS_CTS_ON | MS_DSR_ON, true},
  };
  // Each handshake that is on needs its input line: RTS/CTS needs MS_CTS_ON, DTR/DSR needs
  // MS_DSR_ON, both need both. With neither on, the port can transmit whatever the lines show.
  for (const Case& c : cases) {
    s.SetHandshakeRtsCts(c.rtsCts);
    s.SetHandshakeDtrDsr(c.dtrDsr);
    st->modemStatus = c.status;
    EXPECT_EQ(s.CanTransmitt(), c.can) << c.rtsCts << c.dtrDsr << c.status;
  }
  s.SetActive(false);
  // A break set on a closed port is kept until the next open.
  s.SetCommBreak(true);
  s.SetActive(true);
  EXPECT_TRUE(st->breakOn) << "applied at open";
}

TEST_F(SerialFake, RateTimerAndStall) {
  TSerial s;
  int measured = 0, stalled = 0;
  s.OnMeasure = [&](QObject*) { ++measured; };
  s.OnStalled = [&](QObject*) { ++stalled; };
  // A tick on a closed port raises nothing and leaves the rate at 0.
  s.TimerTrmRateTimer();
  EXPECT_EQ(s.TrmRate(), 0);
  s.SetActive(true);
  EXPECT_TRUE(s.TimerTrmRate->isActive());
  EXPECT_EQ(s.TimerTrmRate->interval(), 1000);
  auto st = fake.State(QStringLiteral("COM1"));
  s.TimerTrmRate->stop();  // ticks are driven by hand below

  char data[100] = {};
  ASSERT_EQ(s.TransmittData(data, 100), 100u);
  // The rate is the count of bytes that left the queue since the last tick: 100 written minus 40
  // still queued gives 60.
  st->outQueued = 40;
  s.TimerTrmRateTimer();
  EXPECT_EQ(s.TrmRate(), 60);
  EXPECT_EQ(measured, 1);
  EXPECT_EQ(stalled, 0);
  // Nothing left the queue during this tick, so the rate is 0 and OnStalled is raised.
  s.TimerTrmRateTimer();
  EXPECT_EQ(s.TrmRate(), 0);
  EXPECT_EQ(stalled, 1);
  s.TimerTrmRateTimer();
  EXPECT_EQ(stalled, 1) << "once per stall";
  st->outQueued = 0;
  // The last 40 bytes left, giving rate 40; bytes moving arm the stall check again.
  s.TimerTrmRateTimer();
  EXPECT_EQ(s.TrmRate(), 40);
  st->outQueued = 10;
  // 10 bytes written and 10 queued: nothing leaves by the next tick, so a second stall is raised.
  ASSERT_EQ(s.TransmittData(data, 10), 10u);
  s.TimerTrmRateTimer();
  s.TimerTrmRateTimer();
  EXPECT_EQ(stalled, 2) << "armed again once bytes moved";
  s.SetEnableEvents(false);
  // With events disabled a tick raises no OnMeasure; the six earlier ticks on the open port raised
  // one each.
  s.TimerTrmRateTimer();
  EXPECT_EQ(measured, 6);
  s.SetEnableEvents(true);

  s.SetActive(false);
  EXPECT_FALSE(s.TimerTrmRate->isActive());
  EXPECT_EQ(s.TrmRate(), 0);
}

TEST_F(SerialFake, SynchronisedDispatchRunsOnTheUserInterfaceThread) {
  TSerial s;
  std::atomic<int> calls{0};
  std::atomic<bool> onUi{false};
  // Handlers then run on the thread that owns the application object rather than the reader
  // thread.
  s.SetSyncEventHandling(true);
  s.OnRxChar = [&](QObject*) {
    onUi = QThread::currentThread() == QCoreApplication::instance()->thread();
    char buf[16];
    while (s.BufRec() > 0) s.ReceiveData(buf, 16);
    ++calls;
  };
  s.SetActive(true);
  auto st = fake.State(QStringLiteral("COM1"));
  st->PushInput("abc");
  ASSERT_TRUE(KxTest_WaitFor([&] { return calls == 1; }, 2000));
  EXPECT_TRUE(onUi);

  // Closing while a dispatch waits for this thread cancels it, without a deadlock. This thread
  // handles no events meanwhile, so the dispatch cannot run before the close; the close comes
  // once the reader thread has handed it over, however late that thread is.
  st->PushInput("def");
  QDeadlineTimer handed(60000);
  while (!s.SerThread.load()->SyncDispatchWaiting()) {
    ASSERT_FALSE(handed.hasExpired()) << "the reader never handed the dispatch over";
    QThread::msleep(1);
  }
  s.SetActive(false);
  // Processing events after the close shows the cancelled handler does not run.
  KxTest_Process(100);
  EXPECT_EQ(calls, 1) << "no handler after close";

  // A handler on this thread may close its own port.
  s.OnRxChar = [&](QObject*) {
    ++calls;
    s.SetActive(false);
  };
  s.SetActive(true);
  st->PushInput("ghi");
  ASSERT_TRUE(KxTest_WaitFor([&] { return calls == 2 && !s.Active(); }, 2000));
  // A close from a handler on this thread also frees the reader thread.
  EXPECT_EQ(s.SerThread, nullptr);
}

TEST_F(SerialFake, HandlerOnTheReaderThreadMayCloseItsPort) {
  TSerial s;
  std::atomic<int> calls{0};
  s.OnRxChar = [&](QObject*) {
    ++calls;
    s.SetActive(false);
  };
  s.SetActive(true);
  auto st = fake.State(QStringLiteral("COM1"));
  st->PushInput("a");
  ASSERT_TRUE(KxTest_WaitFor([&] { return calls == 1 && !s.Active(); }, 2000));
  KxTest_Process(50);  // the thread is freed here
  EXPECT_FALSE(st->open);
  s.SetActive(true);
  EXPECT_TRUE(s.Active()) << "and open it again";
}

TEST_F(SerialFake, DeadDeviceStopsTheWaitAndAsksForARescan) {
  TSerial s;
  s.OnRxChar = [](QObject*) {};
  int removed = 0;
  s.OnCOMRemoved = [&](QObject*) { ++removed; };
  s.SetActive(true);
  auto st = fake.State(QStringLiteral("COM1"));
  ASSERT_TRUE(st->WaitForWaiter(2000));
  // The link is removed from the tree first, so the rescan that the dead device asks for finds
  // port 1 gone.
  RemovePort(1);
  st->Unplug();  // gone without a notification
  ASSERT_TRUE(KxTest_WaitFor([&] { return removed == 1; }, 3000)) << "the rescan found it gone";
  EXPECT_FALSE(s.Active());
  // The port closes with ENODEV, and its owner is told through OnCOMRemoved.
  EXPECT_EQ(s.LastError(), ENODEV);
  EXPECT_FALSE(COMManager->PortExists(1));
}
