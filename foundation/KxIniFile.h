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
// Reading is lenient: blank lines and lines starting with ";" or "#" are skipped, a line that is
// neither a section header nor "key=value" is skipped, keys before the first section or after a
// broken section header ("[" without a closing "]") are skipped. A repeated section continues
// the first one; a repeated key keeps its first place and takes the later value.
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
  QString ToText() const;

  bool IsEmpty() const { return FSections.isEmpty(); }
  void Clear();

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

  static QString fold(const QString& name);
  int sectionIndex(const QString& section) const;
  int sectionFor(const QString& name);  // index, created when missing
  void setValue(Section& s, const QString& key, const QString& value);

  QList<Section> FSections;
  QHash<QString, int> FIndex;  // folded section name -> section
};
