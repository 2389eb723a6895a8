/*
 * Holds sections and their entries in lists kept in file order, each list paired with a hash from
 * the folded name (trimmed, case-folded) to its list position, so lookups ignore case and
 * surrounding blanks while names keep the spelling they were first written with. Writes check the
 * names, then find or create the section and the key. Deletions rebuild the affected hash, because
 * removing from a list shifts every later position. ParseText goes through the same sectionFor and
 * setValue, and ToText writes each value through EncodeValue so that reading it back through
 * DecodeValue gives the same value.
 */
#include "KxIniFile.h"

#include <QStringView>

namespace {
// Covers tab, CR and LF as well, so any of them in a value forces the quoted form.
bool isControl(QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; }

bool hasLineBreak(const QString& s) {
  return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'));
}

int hexDigit(QChar c) {
  const ushort u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

// A lone surrogate would not survive the trip through UTF-8.
bool isLoneSurrogateAt(const QString& s, qsizetype i) {
  const QChar c = s.at(i);
  // A high surrogate is lone when it is the last character or the next one is not a low surrogate;
  // a value made of only U+D83D counts as lone.
  if (c.isHighSurrogate()) return i + 1 >= s.size() || !s.at(i + 1).isLowSurrogate();
  if (c.isLowSurrogate()) return i == 0 || !s.at(i - 1).isHighSurrogate();
  return false;
}

// Only line breaks and invalid UTF-16 are rejected here; a "]" inside the name still reads back,
// because the header parser takes everything between the first "[" and the last "]".
void checkSectionName(const QString& name) {
  if (hasLineBreak(name) || !QStringView(name).isValidUtf16())
    throw EKxIniName("INI section name cannot be stored: " + name.toStdString());
}

// WriteString passes the key already trimmed, so a key made only of blanks counts as empty; a
// leading "[", ";" or "#" would read back as a header or a comment, and "=" would split the key.
void checkKeyName(const QString& key) {
  const bool bad = key.isEmpty() || hasLineBreak(key) || key.contains(QLatin1Char('=')) ||
                   key.startsWith(QLatin1Char('[')) || key.startsWith(QLatin1Char(';')) ||
                   key.startsWith(QLatin1Char('#')) || !QStringView(key).isValidUtf16();
  if (bad) throw EKxIniName("INI key cannot be stored: " + key.toStdString());
}
}  // namespace

// "  Width " and "WIDTH" both fold to "width", which is the hash key used for sections and for
// entries.
QString TKxIniFile::fold(const QString& name) { return name.trimmed().toCaseFolded(); }

void TKxIniFile::Clear() {
  FSections.clear();
  FIndex.clear();
}

int TKxIniFile::sectionIndex(const QString& section) const {
  return FIndex.value(fold(section), -1);
}

// A new section is stored under its trimmed name, at the end of the list; the returned index stays
// valid until EraseSection removes a section before it.
int TKxIniFile::sectionFor(const QString& name) {
  const QString folded = fold(name);
  const auto it = FIndex.constFind(folded);
  if (it != FIndex.constEnd()) return *it;
  const int index = static_cast<int>(FSections.size());
  FIndex.insert(folded, index);
  FSections.append(Section{name.trimmed(), {}, {}});
  return index;
}

// An existing key keeps its place and its first spelling and only its value changes; while
// parsing, this makes a repeated key take the later value.
void TKxIniFile::setValue(Section& s, const QString& key, const QString& value) {
  const QString folded = fold(key);
  const auto it = s.Index.constFind(folded);
  if (it != s.Index.constEnd()) {
    s.Entries[*it].Value = value;
    return;
  }
  s.Index.insert(folded, static_cast<int>(s.Entries.size()));
  s.Entries.append(Entry{key.trimmed(), value});
}

bool TKxIniFile::SectionExists(const QString& section) const { return sectionIndex(section) >= 0; }

bool TKxIniFile::ValueExists(const QString& section, const QString& key) const {
  QString dummy;
  return Read(section, key, dummy);
}

bool TKxIniFile::Read(const QString& section, const QString& key, QString& value) const {
  const int si = sectionIndex(section);
  if (si < 0) return false;
  const Section& s = FSections.at(si);
  const int ki = s.Index.value(fold(key), -1);
  if (ki < 0) return false;
  value = s.Entries.at(ki).Value;
  return true;
}

QString TKxIniFile::ReadString(const QString& section, const QString& key,
                               const QString& def) const {
  QString v;
  return Read(section, key, v) ? v : def;
}

// The names are checked before sectionFor runs, so a rejected name leaves no empty section behind.
void TKxIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
  checkSectionName(section);
  checkKeyName(key.trimmed());
  setValue(FSections[sectionFor(section)], key, value);
}

void TKxIniFile::DeleteKey(const QString& section, const QString& key) {
  const int si = sectionIndex(section);
  if (si < 0) return;
  Section& s = FSections[si];
  const int ki = s.Index.value(fold(key), -1);
  if (ki < 0) return;
  // removeAt moves every later entry down by one, so the hash is rebuilt from the list instead of
  // being patched.
  s.Entries.removeAt(ki);
  s.Index.clear();
  for (int i = 0; i < s.Entries.size(); ++i) s.Index.insert(fold(s.Entries.at(i).Key), i);
}

void TKxIniFile::EraseSection(const QString& section) {
  const int si = sectionIndex(section);
  if (si < 0) return;
  // Same rebuild as in DeleteKey: every section after the removed one has moved down by one
  // position.
  FSections.removeAt(si);
  FIndex.clear();
  for (int i = 0; i < FSections.size(); ++i) FIndex.insert(fold(FSections.at(i).Name), i);
}

QStringList TKxIniFile::Sections() const {
  QStringList out;
  for (const Section& s : FSections) out.append(s.Name);
  return out;
}

QStringList TKxIniFile::Keys(const QString& section) const {
  QStringList out;
  const int si = sectionIndex(section);
  if (si < 0) return out;
  for (const Entry& e : FSections.at(si).Entries) out.append(e.Key);
  return out;
}

// Names are compared as written, so sections "[A]" and "[a]" differ here even though a lookup
// treats them as the same; the hashes are not compared because they follow from the lists.
bool TKxIniFile::operator==(const TKxIniFile& other) const {
  if (FSections.size() != other.FSections.size()) return false;
  for (int i = 0; i < FSections.size(); ++i) {
    const Section& a = FSections.at(i);
    const Section& b = other.FSections.at(i);
    if (a.Name != b.Name || a.Entries.size() != b.Entries.size()) return false;
    for (int k = 0; k < a.Entries.size(); ++k)
      if (a.Entries.at(k).Key != b.Entries.at(k).Key ||
          a.Entries.at(k).Value != b.Entries.at(k).Value)
        return false;
  }
  return true;
}

QString TKxIniFile::EncodeValue(const QString& value) {
  // An empty value is written as "key=", which reads back as empty.
  if (value.isEmpty()) return value;
  // Reading trims blanks (QChar::isSpace, as QString::trimmed) and treats a value in double
  // quotes as escaped, so such values and any that a line break would cut are quoted.
  bool quote =
      value.front().isSpace() || value.back().isSpace() || value.front() == QLatin1Char('"');
  for (qsizetype i = 0; !quote && i < value.size(); ++i)
    quote = isControl(value.at(i)) || isLoneSurrogateAt(value, i);
  // For example, " a" becomes "\" a\"" and a value with a line break becomes one line with "\n" in
  // it.
  if (!quote) return value;

  QString out;
  out.reserve(value.size() + 8);
  out += QLatin1Char('"');
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value.at(i);
    switch (c.unicode()) {
      case '\\':
        out += QLatin1String("\\\\");
        break;
      case '"':
        out += QLatin1String("\\\"");
        break;
      case '\n':
        out += QLatin1String("\\n");
        break;
      case '\r':
        out += QLatin1String("\\r");
        break;
      case '\t':
        out += QLatin1String("\\t");
        break;
      default:
        if (isControl(c) || isLoneSurrogateAt(value, i))
          out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
          out += c;
    }
  }
  out += QLatin1Char('"');
  return out;
}

QString TKxIniFile::DecodeValue(const QString& raw) {
  // Needs quotes at both ends and at least two characters, so a lone "\"" is kept as is.
  // EncodeValue quotes every value that starts with a quote, so an unquoted value never reaches
  // the decoding below.
  if (raw.size() < 2 || raw.front() != QLatin1Char('"') || raw.back() != QLatin1Char('"'))
    return raw;
  const QStringView in = QStringView(raw).mid(1, raw.size() - 2);
  QString out;
  out.reserve(in.size());
  for (qsizetype i = 0; i < in.size(); ++i) {
    const QChar c = in.at(i);
    // A backslash at the very end has nothing to escape and is kept.
    if (c != QLatin1Char('\\') || i + 1 >= in.size()) {
      out += c;
      continue;
    }
    const QChar n = in.at(i + 1);
    switch (n.unicode()) {
      case '\\':
        out += QLatin1Char('\\');
        ++i;
        continue;
      case '"':
        out += QLatin1Char('"');
        ++i;
        continue;
      case 'n':
        out += QLatin1Char('\n');
        ++i;
        continue;
      case 'r':
        out += QLatin1Char('\r');
        ++i;
        continue;
      case 't':
        out += QLatin1Char('\t');
        ++i;
        continue;
      case 'u':
        if (i + 5 < in.size()) {
          int code = 0;
          bool ok = true;
          for (int k = 2; k <= 5 && ok; ++k) {
            const int d = hexDigit(in.at(i + k));
            ok = d >= 0;
            code = code * 16 + d;
          }
          if (ok) {
            // A lone surrogate is rebuilt here as a single QChar, which gives back what
            // EncodeValue escaped.
            out += QChar(static_cast<char16_t>(code));
            i += 5;
            continue;
          }
        }
        break;
      default:
        break;
    }
    // An unknown escape is kept as written (a hand-edited value).
    out += c;
  }
  return out;
}

TKxIniFile TKxIniFile::Parse(const QByteArray& bytes) {
  QByteArrayView view(bytes);
  // Drops a leading UTF-8 byte-order mark before decoding.
  if (view.startsWith("\xEF\xBB\xBF")) view = view.sliced(3);
  return ParseText(QString::fromUtf8(view));
}

TKxIniFile TKxIniFile::ParseText(const QString& text) {
  TKxIniFile ini;
  int current = -1;
  qsizetype pos = 0;
  // With "<=" a last line that has no LF is still read; text that ends in LF yields one more empty
  // line, which is skipped.
  while (pos <= text.size()) {
    qsizetype end = text.indexOf(QLatin1Char('\n'), pos);
    if (end < 0) end = text.size();
    // Trimming also removes the CR of a CR LF line end.
    const QString line = text.mid(pos, end - pos).trimmed();
    pos = end + 1;
    if (line.isEmpty() || line.front() == QLatin1Char(';') || line.front() == QLatin1Char('#'))
      continue;
    if (line.front() == QLatin1Char('[')) {
      // "[]" opens a section with an empty name; a lone "[" is broken.
      if (line.size() >= 2 && line.back() == QLatin1Char(']')) {
        current = ini.sectionFor(line.mid(1, line.size() - 2));
      } else {
        // A broken header: its keys must not land in the section before it.
        current = -1;
      }
      continue;
    }
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // Skips lines without "=", lines starting with "=", and keys that come before any section or
    // after a broken header.
    if (eq <= 0 || current < 0) continue;
    const QString key = line.left(eq).trimmed();
    if (key.isEmpty()) continue;
    // The value is trimmed before decoding, so blanks survive only inside quotes.
    ini.setValue(ini.FSections[current], key, DecodeValue(line.mid(eq + 1).trimmed()));
  }
  return ini;
}

// Sections are separated by a blank line and every line ends with LF; keys are written as stored,
// already trimmed.
QString TKxIniFile::ToText() const {
  QString out;
  bool first = true;
  for (const Section& s : FSections) {
    if (!first) out += QLatin1Char('\n');
    first = false;
    out += QLatin1Char('[') + s.Name + QLatin1String("]\n");
    for (const Entry& e : s.Entries)
      out += e.Key + QLatin1Char('=') + EncodeValue(e.Value) + QLatin1Char('\n');
  }
  return out;
}

// UTF-8 with no byte-order mark.
QByteArray TKxIniFile::ToBytes() const { return ToText().toUtf8(); }
