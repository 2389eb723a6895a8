// The serial configuration text: writing, the checks of reading, round trips.
#include <climits>
#include <functional>

#include "SerialTestTree.h"

// A file that includes the serial component keeps these names for its own use: none of them
// may be declared at global scope by the component (this would not compile).
[[maybe_unused]] static int none, odd, even, mark, space;
[[maybe_unused]] static int EV_RXCHAR, NOPARITY, PURGE_RXCLEAR, MS_CTS_ON, WM_DEVICECHANGE;

namespace {

// The text the instrument link's port settings give.
const QByteArray kLinkText =
    "RRS1001009600400000163840001638400000017019000081920000051206302601000000000000000000000100009"
    "9";

// Rewrites the three characters from 92 with the XOR of characters 0 to 91, written in decimal and
// padded to three digits. An XOR of 99 becomes "099", which is how the link text ends. Three
// characters replace three, so a 95-character text keeps its length, and any characters after 94
// stay as they are.
QByteArray withChecksum(QByteArray text) {
  unsigned char x = 0;
  for (int i = 0; i < 92; ++i) x ^= static_cast<unsigned char>(text.at(i));
  text.replace(92, 3, QByteArray::number(x).rightJustified(3, '0'));
  return text;
}

// The link text with the characters at pos replaced; the checksum is made to match again unless
// keepChecksum.
QByteArray edited(int pos, const QByteArray& chars, bool keepChecksum = false) {
  QByteArray t = kLinkText;
  // As many characters are removed as are inserted, so every later field keeps its position and
  // the text keeps its length.
  t.replace(pos, chars.size(), chars);
  // With a matching checksum the reader passes its checksum check and reaches the edited field;
  // keepChecksum instead exercises the checksum check itself.
  return keepChecksum ? t : withChecksum(t);
}

class ConfigText : public SerialTree {
 protected:
  // A port whose settings differ from the link text in every field the cases look at.
  void SetUp() override {
    SerialTree::SetUp();
    port = std::make_unique<TSerial>();
    // Port 3 is among the ports the tree lists, so the setter takes it. Each value below differs
    // from LinkConfig, so a result shows whether a field came from the text or from the port's
    // current settings.
    port->SetCOMPort(3);
    port->SetBaudrate(19200);
    port->SetDataBits(db_7);
    port->SetParityBit(TParityBit::even);
    port->SetHandshakeRtsCts(true);
    port->SetXOnChar(1);
    port->SetEventChar(13);
    port->SetRecTimeOut(55);
  }
  void TearDown() override {
    port.reset();
    SerialTree::TearDown();
  }
  // The record that kLinkText stands for; TheLinkPortGivesTheKnownText checks the two against each
  // other in both directions, and the reader cases build their expectations from it.
  static TSerialConfig LinkConfig() {
    TSerialConfig c;
    c.Valid = true;
    c.COMPort = 1;
    c.Baudrate = 9600;
    c.DataBits = db_8;
    c.ParityBit = TParityBit::none;
    c.StopBits = sb_1;
    c.BufSizeTrm = 16384;
    c.BufSizeRec = 16384;
    c.XOnChar = 17;
    c.XOffChar = 19;
    c.XOffLimit = 8192;
    c.XOnLimit = 512;
    c.ErrorChar = '?';
    c.EofChar = 26;
    c.EventChar = 10;
    c.RecTimeOut = 0;
    c.TrmTimeOut = 1000;
    return c;
  }
  std::unique_ptr<TSerial> port;
};

}  // namespace

TEST_F(ConfigText, TheLinkPortGivesTheKnownText) {
  TSerial link;  // the settings the instrument link's layout gives
  link.SetCOMPort(1);
  link.SetEventChar(10);
  link.SetTrmTimeOut(1000);
  // A default port with only these three setters changed writes exactly the link text, so every
  // other field of the layout holds a default value.
  const QByteArray text = link.ConfigToStr(link.GetConfig());
  EXPECT_EQ(text, kLinkText);
  EXPECT_EQ(text.size(), 95);
  EXPECT_EQ(text.right(3), "099");
  // The writer uses only the record it is given; the port's own settings, which differ in many
  // fields, leave no trace in the text.
  EXPECT_EQ(port->ConfigToStr(LinkConfig()), kLinkText);

  const TSerialConfig read = port->StrToConfig(kLinkText);
  EXPECT_TRUE(read.Valid);
  EXPECT_EQ(read, LinkConfig());
}

TEST_F(ConfigText, EveryCheckOfTheReader) {
  // A rejected text gives the port's current settings marked not valid, with the fields read
  // before the failing one taken from the text. Each case's change adds those earlier fields back.
  const TSerialConfig current = [&] {
    TSerialConfig c = port->GetConfig();
    c.Valid = false;
    return c;
  }();
  struct Case {
    const char* what;
    QByteArray text;
    bool valid;
    // What differs from the link's settings (accepted texts and texts that fail late) or from
    // the port's current settings (rejected texts): the fields read before the failing one
    // stay in the result.
    std::function<void(TSerialConfig&)> change;
    // Late failures start from LinkConfig instead, since most fields were already read from the
    // text; their change puts back the port's values for the failing field and everything after
    // it.
    bool lateFailure = false;
  };
  const Case cases[] = {
      {"the text as written", kLinkText, true, nullptr},
      {"one digit changed, old checksum", edited(10, "1", true), false, nullptr},
      {"checksum changed alone", edited(92, "098", true), false, nullptr},
      {"checksum not a number", edited(92, "0x9", true), false, nullptr},
      {"another signature", edited(0, "RRS2"), false, nullptr},
      {"signature alone", "RRS1", false, nullptr},
      {"five characters", "RRS10", false, nullptr},
      {"empty", "", false, nullptr},
      {"ends before the checksum", kLinkText.left(92), false, nullptr},
      {"ends inside the checksum", kLinkText.left(94), false, nullptr},
      {"characters after the checksum", kLinkText + "tail", true, nullptr},
      {"port number not checked", edited(4, "042"), true, [](TSerialConfig& c) { c.COMPort = 42; }},
      {"port not a number", edited(4, "0x1"), false, nullptr},
      {"lowest rate", edited(7, "000050"), true, [](TSerialConfig& c) { c.Baudrate = 50; }},
      {"highest rate", edited(7, "921600"), true, [](TSerialConfig& c) { c.Baudrate = 921600; }},
      {"rate below", edited(7, "000049"), false, [](TSerialConfig& c) { c.COMPort = 1; }},
      {"rate above", edited(7, "921601"), false, [](TSerialConfig& c) { c.COMPort = 1; }},
      {"data bits 4", edited(13, "0"), true, [](TSerialConfig& c) { c.DataBits = db_4; }},
      {"data bits digit 5", edited(13, "5"), false,
       [](TSerialConfig& c) { c.COMPort = 1, c.Baudrate = 9600; }},
      {"parity space", edited(14, "4"), true,
       [](TSerialConfig& c) { c.ParityBit = TParityBit::space; }},
      {"parity digit 5", edited(14, "5"), false,
       [](TSerialConfig& c) { c.COMPort = 1, c.Baudrate = 9600, c.DataBits = db_8; }},
      {"two stop bits", edited(15, "2"), true, [](TSerialConfig& c) { c.StopBits = sb_2; }},
      {"stop bits digit 3", edited(15, "3"), false,
       [](TSerialConfig& c) {
         // The four fields before the stop bits were read from the text and keep the link's
         // values. The stop bits and every later field stay at the port's values.
         c.COMPort = 1, c.Baudrate = 9600, c.DataBits = db_8, c.ParityBit = TParityBit::none;
       }},
      {"queue size with a blank", edited(16, "0000 384"), false,
       [](TSerialConfig& c) {
         // A blank inside the eight-digit queue size at 16 fails the text after the stop bits were
         // read. StopBits needs no change, because the port still has sb_1 as well.
         c.COMPort = 1, c.Baudrate = 9600, c.DataBits = db_8, c.ParityBit = TParityBit::none;
       }},
      {"flag digit 2 is true", edited(32, "2"), true,
       [](TSerialConfig& c) { c.HandshakeRtsCts = true; }},
      {"flag not a number", edited(70, "x"), false,
       [&](TSerialConfig& c) {
         // From position 70 onward the two flags and both time-outs keep the port's values, where
         // the flags are false; every field before 70 keeps the link's value.
         c.EliminateNullChar = false, c.AbortOnError = false;
         c.RecTimeOut = current.RecTimeOut, c.TrmTimeOut = current.TrmTimeOut;
       },
       true},
      {"character code above 255 keeps its low 8 bits", edited(37, "300"), true,
       [](TSerialConfig& c) { c.XOnChar = char(300 & 0xFF); }},
      {"character code 255", edited(59, "255"), true,
       [](TSerialConfig& c) { c.ErrorChar = char(255); }},
      {"character code that is no number keeps the current one", edited(37, "0?0"), true,
       [](TSerialConfig& c) { c.XOnChar = 1; }},
      {"signed numbers", edited(43, "+0000100"), true, [](TSerialConfig& c) { c.XOffLimit = 100; }},
      {"time-out beyond 32 bits", edited(72, "9999999999"), false,
       [&](TSerialConfig& c) {
         // The receive time-out at 72 does not fit in 32 bits, so it and the transmit time-out
         // after it keep the port's values; all earlier fields come from the text.
         c.RecTimeOut = current.RecTimeOut, c.TrmTimeOut = current.TrmTimeOut;
       },
       true},
      {"largest time-out", edited(82, "2147483647"), true,
       [](TSerialConfig& c) { c.TrmTimeOut = INT_MAX; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TSerialConfig got = port->StrToConfig(c.text);
    EXPECT_EQ(got.Valid, c.valid);
    // Accepted and late-failing texts are compared against the link's record, early rejections
    // against the port's. Valid is set after the change, so no change can alter it.
    TSerialConfig want = c.valid || c.lateFailure ? LinkConfig() : current;
    if (c.change) c.change(want);
    want.Valid = c.valid;
    EXPECT_EQ(got, want);
  }
  // StrToConfig only returns a record; the port still has the rate from SetUp.
  EXPECT_EQ(port->GetConfig().Baudrate, 19200) << "reading changes nothing";
}

TEST_F(ConfigText, RecordsThatFitTravelUnchanged) {
  // wide puts fields at edge values that still fit: 99999999 fills an eight-digit field, INT_MAX
  // fills a ten-digit time-out, and character codes 0, 128 and 255 span the byte range.
  TSerialConfig wide = LinkConfig();
  wide.COMPort = 99;
  wide.Baudrate = 921600;
  wide.DataBits = db_4;
  wide.ParityBit = TParityBit::space;
  wide.StopBits = sb_15;
  wide.BufSizeTrm = 99999999;
  wide.BufSizeRec = 4096;
  wide.HandshakeDtrDsr = wide.HandshakeXOnXOff = wide.RTSActive = wide.DTRActive = true;
  wide.XOnChar = char(255);
  wide.XOffChar = 0;
  wide.XOffLimit = 99999999;
  wide.XOnLimit = 0;
  wide.ErrorChar = char(128);
  wide.ContinueOnXOff = wide.UseErrorChar = wide.EliminateNullChar = wide.AbortOnError = true;
  wide.RecTimeOut = INT_MAX;
  wide.TrmTimeOut = 0;
  for (const TSerialConfig& c : {LinkConfig(), wide, port->GetConfig()}) {
    const QByteArray text = port->ConfigToStr(c);
    ASSERT_EQ(text.size(), 95) << text.constData();
    EXPECT_EQ(port->StrToConfig(text), c) << text.constData();
  }

  // An accepted text applied to a port.
  TSerial other;
  // The text read back goes through SetConfig and its setters. Every value of the port passes
  // those setters unchanged and port 3 is listed, so other ends with the same settings.
  other.SetConfig(other.StrToConfig(port->ConfigToStr(port->GetConfig())));
  EXPECT_EQ(other.GetConfig(), port->GetConfig());
}

TEST_F(ConfigText, ValuesThatDoNotFitTheirFieldAreCutNotDropped) {
  // A default record is not valid, and the writer gives an empty text for it.
  EXPECT_EQ(port->ConfigToStr(TSerialConfig{}), QByteArray()) << "not valid";
  struct Case {
    const char* what;
    std::function<void(TSerialConfig&)> change;
    int pos;
    QByteArray field;
  } cases[] = {
      {"queue size wider than its field", [](TSerialConfig& c) { c.BufSizeTrm = 123456789; }, 16,
       "12345678"},
      {"port number wider than its field", [](TSerialConfig& c) { c.COMPort = 1000; }, 4, "100"},
      {"negative time-out", [](TSerialConfig& c) { c.RecTimeOut = -1; }, 72, "00000000-1"},
      {"negative limit", [](TSerialConfig& c) { c.XOnLimit = -5; }, 51, "000000-5"},
      {"wide negative value", [](TSerialConfig& c) { c.TrmTimeOut = INT_MIN; }, 82, "-214748364"},
  };
  for (const Case& c : cases) {
    TSerialConfig cfg = LinkConfig();
    c.change(cfg);
    // A value too wide for its field keeps its leading characters: 123456789 in eight digits gives
    // 12345678, 1000 in three gives 100, and INT_MIN's eleven characters lose the last one to give
    // -214748364. A short negative value is zero-padded before its sign, so -1 gives 00000000-1.
    const QByteArray text = port->ConfigToStr(cfg);
    ASSERT_EQ(text.size(), 95) << c.what;
    EXPECT_EQ(text.mid(c.pos, c.field.size()), c.field) << c.what;
    EXPECT_EQ(text.left(c.pos), kLinkText.left(c.pos)) << c.what << ": the fields before it";
    // The checksum is computed over the text as written, cut fields included, so computing it
    // again changes nothing.
    EXPECT_EQ(withChecksum(text), text) << c.what << ": the checksum covers the cut field";
  }
}
