// The INI model: lenient reading, hand edits kept, values and names.
#include <gtest/gtest.h>

#include "KxIniFile.h"

TEST(IniModel, ReadingIsLenient) {
  const TKxIniFile ini = TKxIniFile::Parse(
      "\xEF\xBB\xBF"
      "orphan=before any section\r\n"
      "; comment\r\n"
      "# comment\r\n"
      "[Main]\r\n"
      "  Skin = Vantaro ; not a comment  \r\n"
      "junk line without equals\r\n"
      "=no key\r\n"
      "Path=C:\\Apps\\x=y\r\n"
      "[broken\r\n"
      "Lost=1\r\n"
      "[ main ]\r\n"
      "SKIN=Later\r\n"
      "Extra=\r\n"
      "[Other]\n"
      "k=v");
  EXPECT_EQ(ini.Sections(), QStringList({"Main", "Other"}));
  // A repeated section continues the first; a repeated key keeps its place and written case and
  // takes the later value.
  EXPECT_EQ(ini.Keys("MAIN"), QStringList({"Skin", "Path", "Extra"}));
  EXPECT_EQ(ini.ReadString("main", "skin", "-"), "Later");
  EXPECT_EQ(ini.ReadString("Main", "Path", "-"), "C:\\Apps\\x=y");
  EXPECT_EQ(ini.ReadString("Main", "Extra", "-"), "");
  EXPECT_FALSE(ini.ValueExists("Main", "Lost"));
  EXPECT_FALSE(ini.ValueExists("", "orphan"));
  EXPECT_EQ(ini.ReadString("other", "K", "-"), "v");
  EXPECT_EQ(ini.ReadString("Nowhere", "k", "dflt"), "dflt");
}

// A file edited by hand: comments, blank lines, lines that are no entry, a value in Latin-1, a
// broken header with keys under it, a repeated key, CR LF and a BOM, no break after the last line.
// What the program does not change is written back byte for byte.
TEST(IniModel, HandEditedFileIsKeptWhereUntouched) {
  const QByteArray hand =
      "\xEF\xBB\xBF"
      "; Settings of the reader, edited by hand\r\n"
      "orphan=before any section\r\n"
      "\r\n"
      "[FrmKxMain]\r\n"
      "# the skin\r\n"
      "  Skin = Vantaro \r\n"
      "Owner=M\xfcller\r\n"
      "this is no entry\r\n"
      "SkinIdx=1\r\n"
      "[FrmDxChart_1\r\n"
      "DtInt=0.5\r\n"
      "\r\n"
      "[FrmVqr_Connect]\r\n"
      "SerialCom=3\r\n"
      "SerialCom=4\r\n"
      "Last=x";
  TKxIniFile ini = TKxIniFile::Parse(hand);
  EXPECT_EQ(ini.ToBytes(), hand);
  EXPECT_FALSE(ini.Modified());
  EXPECT_EQ(ini.ReadString("FrmKxMain", "Owner", "-"), QString::fromUtf8("Müller"));
  EXPECT_EQ(ini.ReadString("FrmKxMain", "Skin", "-"), "Vantaro");
  EXPECT_EQ(ini.ReadString("FrmVqr_Connect", "SerialCom", "-"), "4");
  EXPECT_FALSE(ini.ValueExists("FrmDxChart_1", "DtInt"));
  EXPECT_EQ(ini.Sections(), QStringList({"FrmKxMain", "FrmVqr_Connect"}));

  // Writing what is stored changes nothing.
  ini.WriteString("FrmKxMain", "Owner", QString::fromUtf8("Müller"));
  ini.WriteString("frmkxmain", "SKIN", "Vantaro");
  EXPECT_FALSE(ini.Modified());
  EXPECT_EQ(ini.ToBytes(), hand);

  // A change rewrites its own line; a new key goes after its section's last entry, above the
  // broken header; a repeated key keeps its first line; a new section goes to the end.
  ini.WriteString("FrmKxMain", "SkinIdx", "2");
  ini.WriteString("FrmKxMain", "UseDT", "");
  ini.WriteString("FrmVqr_Connect", "SerialCom", "5");
  ini.WriteString("FrmDxTable", "Width", "700");
  EXPECT_TRUE(ini.Modified());
  const QByteArray changed =
      "\xEF\xBB\xBF"
      "; Settings of the reader, edited by hand\r\n"
      "orphan=before any section\r\n"
      "\r\n"
      "[FrmKxMain]\r\n"
      "# the skin\r\n"
      "  Skin = Vantaro \r\n"
      "Owner=M\xfcller\r\n"
      "this is no entry\r\n"
      "SkinIdx=2\r\n"
      "UseDT=\r\n"
      "[FrmDxChart_1\r\n"
      "DtInt=0.5\r\n"
      "\r\n"
      "[FrmVqr_Connect]\r\n"
      "SerialCom=5\r\n"
      "Last=x\r\n"
      "\r\n"
      "[FrmDxTable]\r\n"
      "Width=700\r\n";
  EXPECT_EQ(ini.ToBytes(), changed);
  const TKxIniFile back = TKxIniFile::Parse(changed);
  EXPECT_TRUE(back == ini);
  EXPECT_EQ(back.ReadString("FrmVqr_Connect", "SerialCom", "-"), "5");

  // A changed Latin-1 value is written in UTF-8; deleting takes the key's or section's lines.
  ini.WriteString("FrmKxMain", "Owner", QString::fromUtf8("Müller-Lüdenscheidt"));
  ini.DeleteKey("FrmKxMain", "SkinIdx");
  ini.EraseSection("FrmVqr_Connect");
  EXPECT_EQ(ini.ToBytes(), QByteArray("\xEF\xBB\xBF"
                                      "; Settings of the reader, edited by hand\r\n"
                                      "orphan=before any section\r\n"
                                      "\r\n"
                                      "[FrmKxMain]\r\n"
                                      "# the skin\r\n"
                                      "  Skin = Vantaro \r\n") +
                               QString::fromUtf8("Owner=Müller-Lüdenscheidt\r\n").toUtf8() +
                               "this is no entry\r\n"
                               "UseDT=\r\n"
                               "[FrmDxChart_1\r\n"
                               "DtInt=0.5\r\n"
                               "\r\n"
                               "\r\n"
                               "[FrmDxTable]\r\n"
                               "Width=700\r\n");
}

TEST(IniModel, ValuesReadBackUnchanged) {
  const QString values[] = {
      "",
      "plain",
      "semi;colon",
      "a=b=c",
      "  leading and trailing  ",
      "\"starts with a quote",
      "ends with a quote\"",
      "\"fully quoted\"",
      "in \"the\" middle",
      "line\nbreak\r\nand\rmore",
      "tab\tinside",
      "C:\\Users\\user\\",
      "\\\"\\n literally",
      " ",
      "\"",
      "[section-like]",
      QString("nul") + QChar(0) + "inside",
      QString("lone ") + QChar(0xD800) + " surrogate",
      QString::fromUtf8("Ümlaut ✓ 😀"),
      QString(QChar(0x00A0)) + "nbsp",
  };
  TKxIniFile ini;
  int i = 0;
  for (const QString& v : values) ini.WriteString("S", QString("K%1").arg(i++), v);
  const QByteArray bytes = ini.ToBytes();
  const TKxIniFile back = TKxIniFile::Parse(bytes);
  i = 0;
  for (const QString& v : values) {
    EXPECT_EQ(back.ReadString("S", QString("K%1").arg(i), "<missing>"), v) << "value " << i;
    ++i;
  }
  EXPECT_TRUE(back == ini);
  // Plain values are written as they are: paths keep single backslashes.
  EXPECT_TRUE(bytes.contains("\nK2=semi;colon\n"));
  EXPECT_TRUE(bytes.contains("\nK11=C:\\Users\\user\\\n"));
  EXPECT_TRUE(bytes.contains("\nK4=\"  leading and trailing  \"\n"));
  EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
}

TEST(IniModel, NamesThatCannotBeStoredAreRefused) {
  TKxIniFile ini;
  const QString badKeys[] = {"", "  ", "a=b", "line\nbreak", "[x", ";x", "#x"};
  for (const QString& k : badKeys)
    EXPECT_THROW(ini.WriteString("S", k, "v"), EKxIniName) << k.toStdString();
  EXPECT_THROW(ini.WriteString("a\nb", "k", "v"), EKxIniName);
  EXPECT_TRUE(ini.IsEmpty());
  // Names are trimmed and compared without regard to case; the first spelling stays.
  ini.WriteString(" Sec ", " Key ", "1");
  ini.WriteString("SEC", "KEY", "2");
  EXPECT_EQ(ini.ToText(), "[Sec]\nKey=2\n");
  ini.WriteString("%FORM_NAME%", "FOInDir", "x");
  ini.DeleteKey("sec", "key");
  EXPECT_EQ(ini.Keys("Sec"), QStringList());
  ini.EraseSection("sec");
  EXPECT_EQ(ini.Sections(), QStringList({"%FORM_NAME%"}));
  EXPECT_EQ(ini.ReadString("%form_name%", "foindir", ""), "x");
}
