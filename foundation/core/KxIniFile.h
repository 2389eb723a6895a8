#pragma once
// The INI model behind the settings storage: sections and keys in file order, looked up without
// regard to case, written with the case they were first written in.
//
// Text form (UTF-8, no byte-order mark, LF line ends; CR LF and a leading BOM are accepted):
//   [Section]
//   Key=Value
// A value that could not be read back as written (leading or trailing blanks, a leading double
// quote, control characters such as line breaks) is written in double quotes with the escapes
// \\ \" \n \r \t and \uXXXX. Any other value is written as it is, so semicolons, "=", quotes
// inside and backslashes in paths need no escaping.
//
// Reading is lenient: blank lines and lines starting with ";" or "#" are no entries, a line that
// is neither a section header nor "key=value" is none, and keys before the first section or after
// a broken section header ("[" without a closing "]") belong to no section. A repeated section
// continues the first one; a repeated key keeps its first place and takes the later value. A line
// that is not UTF-8 (a file saved by an editor in an 8-bit code page) is read as Latin-1.
//
// A file is written back as it was read except where values changed: comments, blank lines,
// lines the model does not understand, the keys under a broken header, the bytes of every line
// left alone, its line breaks and its byte-order mark all stay where they stood. A changed value
// rewrites its own line only; a new key goes after the last entry of its section, a new section
// at the end of the file.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <stdexcept>

// A section or key name that cannot be stored so that it reads back the same.
class EKxIniName : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

class TKxIniFile {
 public:
  TKxIniFile() = default;

  static TKxIniFile Parse(const QByteArray& bytes);
  static TKxIniFile ParseText(const QString& text);
  QByteArray ToBytes() const;
  // The text of ToBytes, each line read as Parse reads it; without the byte-order mark.
  QString ToText() const;

  // No section (comments and other lines may still be kept).
  bool IsEmpty() const { return FSections.isEmpty(); }
  void Clear();

  // Whether anything was written, deleted or cleared since the model was read (writing a value
  // that is already stored changes nothing).
  bool Modified() const { return FModified; }
  void SetModified(bool modified) { FModified = modified; }

  // Section and key names are compared after trimming blanks and without regard to case.
  bool SectionExists(const QString& section) const;
  bool ValueExists(const QString& section, const QString& key) const;
  // False when the key is not stored; value is then left alone.
  bool Read(const QString& section, const QString& key, QString& value) const;
  QString ReadString(const QString& section, const QString& key, const QString& def) const;
  // Creates the section and key when missing. Throws EKxIniName for a name that could not be
  // read back: empty keys, names holding line breaks or other control characters, keys holding
  // "=" or starting with "[", ";" or "#".
  void WriteString(const QString& section, const QString& key, const QString& value);
  void DeleteKey(const QString& section, const QString& key);
  // Removes the section with every line under its headers.
  void EraseSection(const QString& section);

  // Names as written, in file order.
  QStringList Sections() const;
  QStringList Keys(const QString& section) const;

  // How one value is written after "key=", and read back.
  static QString EncodeValue(const QString& value);
  static QString DecodeValue(const QString& raw);

  // Same sections, keys and values in the same order (names compared as written).
  bool operator==(const TKxIniFile& other) const;

 private:
  struct Entry {
    QString Key;
    QString Value;
  };
  struct Section {
    QString Name;
    QList<Entry> Entries;
    QHash<QString, int> Index;  // folded key -> entry
  };
  // One line of the file. A line read keeps its bytes until the model changes what it says.
  struct Line {
    int Section = -1;  // the section it stands in; -1 before the first or under a broken header
    int Entry = -1;    // the entry of that section it holds; -1 for any other line
    bool Header = false;
    bool Kept = false;  // Text is the line as read and still says what the model holds
    QByteArray Text;    // as read, without its line break
    QByteArray Break;   // the break that followed it as read; empty for a line made here
  };

  static QString fold(const QString& name);
  static QString decodeLine(const QByteArray& bytes);
  int sectionIndex(const QString& section) const;
  int addSection(const QString& name);
  // Index of the entry, created (with a line) when missing; created tells which.
  int entryFor(int section, const QString& key, bool& created);
  QByteArray lineText(const Line& line) const;
  bool isBlank(const Line& line) const;

  QList<Section> FSections;
  QHash<QString, int> FIndex;  // folded section name -> section
  QList<Line> FLines;
  QByteArray FBreak = "\n";  // for lines made here: the first break of the file read
  bool FBom = false;
  bool FModified = false;
};
