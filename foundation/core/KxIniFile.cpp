/*
 * Reads INI bytes into sections and entries plus one Line record per file line, edits that model,
 * and writes it back. Line records point at sections and entries by index, so each removal
 * renumbers the Line fields above it and rebuilds the folded-name hashes. A read line stays Kept,
 * written as its own bytes, until WriteString changes its value; lineText then rebuilds it through
 * EncodeValue so that Parse, through DecodeValue, reads the same value back.
 */
#include "KxIniFile.h"

#include <QStringDecoder>
#include <QStringView>

namespace {
// C0 controls, tab and line breaks among them, and DEL.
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
  // A high surrogate is lone at the end or without a low one after it; a low one at the start or
  // without a high one before it.
  if (c.isHighSurrogate()) return i + 1 >= s.size() || !s.at(i + 1).isLowSurrogate();
  if (c.isLowSurrogate()) return i == 0 || !s.at(i - 1).isHighSurrogate();
  return false;
}

// A header is read as everything between the brackets, so only a line break or broken UTF-16 keeps
// a name from reading back.
void checkSectionName(const QString& name) {
  if (hasLineBreak(name) || !QStringView(name).isValidUtf16())
    throw EKxIniName("INI section name cannot be stored: " + name.toStdString());
}

// Given the trimmed key: "=" would split it elsewhere on reading, a leading "[" would read as a
// header and ";" or "#" as a comment.
void checkKeyName(const QString& key) {
  const bool bad = key.isEmpty() || hasLineBreak(key) || key.contains(QLatin1Char('=')) ||
                   key.startsWith(QLatin1Char('[')) || key.startsWith(QLatin1Char(';')) ||
                   key.startsWith(QLatin1Char('#')) || !QStringView(key).isValidUtf16();
  if (bad) throw EKxIniName("INI key cannot be stored: " + key.toStdString());
}
}  // namespace

QString TKxIniFile::fold(const QString& name) { return name.trimmed().toCaseFolded(); }

// Stateless, so each line is judged alone; one invalid sequence turns the whole line to Latin-1,
// where a lone byte 0xE9 becomes U+00E9.
QString TKxIniFile::decodeLine(const QByteArray& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(bytes);
  // Not UTF-8: an editor saved it in an 8-bit code page; each byte stays one character.
  if (utf8.hasError()) text = QString::fromLatin1(bytes);
  return text;
}

// The flag rises only when something was stored. Comments go with the lines; FBom and FBreak stay
// for the next write.
void TKxIniFile::Clear() {
  FModified = FModified || !FLines.isEmpty() || !FSections.isEmpty();
  FSections.clear();
  FIndex.clear();
  FLines.clear();
}

int TKxIniFile::sectionIndex(const QString& section) const {
  return FIndex.value(fold(section), -1);
}

// The unkept header writes as "[Name]"; the separator writes as empty bytes and carries the new
// section's index, so EraseSection removes it too.
int TKxIniFile::addSection(const QString& name) {
  const int index = static_cast<int>(FSections.size());
  FIndex.insert(fold(name), index);
  FSections.append(Section{name.trimmed(), {}, {}});
  // A blank line between sections, as the file is written from scratch.
  if (!FLines.isEmpty() && !isBlank(FLines.last()))
    FLines.append(Line{index, -1, false, false, {}, {}});
  FLines.append(Line{index, -1, true, false, {}, {}});
  return index;
}

// Adds only the Entry: WriteString inserts its line, and Parse uses the line being read. The key
// keeps the case of its first writing.
int TKxIniFile::entryFor(int section, const QString& key, bool& created) {
  Section& s = FSections[section];
  const QString folded = fold(key);
  const auto it = s.Index.constFind(folded);
  created = it == s.Index.constEnd();
  if (!created) return *it;
  const int index = static_cast<int>(s.Entries.size());
  s.Index.insert(folded, index);
  s.Entries.append(Entry{key.trimmed(), {}});
  return index;
}

// A made line that is neither header nor entry can only be the separator from addSection; a read
// line is blank when its trimmed text is empty, so comments are not.
bool TKxIniFile::isBlank(const Line& line) const {
  if (line.Header || line.Entry >= 0) return false;
  return !line.Kept || decodeLine(line.Text).trimmed().isEmpty();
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

void TKxIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
  // Names are checked before anything changes, so a throw leaves the model as it was; writing the
  // stored value again leaves Modified alone.
  checkSectionName(section);
  checkKeyName(key.trimmed());
  int si = sectionIndex(section);
  if (si < 0) si = addSection(section);
  bool created = false;
  const int ki = entryFor(si, key, created);
  Entry& e = FSections[si].Entries[ki];
  if (!created && e.Value == value) return;
  e.Value = value;
  FModified = true;
  if (created) {
    // After the section's last entry (or its header): never below a broken header that follows.
    qsizetype at = 0;
    // Example: [A], x=1, ;note, [B] puts a new key of A third, above the comment; lines under a
    // broken header carry -1 and never count.
    for (qsizetype i = 0; i < FLines.size(); ++i)
      if (FLines.at(i).Section == si && (FLines.at(i).Header || FLines.at(i).Entry >= 0))
        at = i + 1;
    FLines.insert(at, Line{si, ki, false, false, {}, {}});
    return;
  }
  // The key's first line takes the value; later lines of the same key would override it.
  qsizetype first = -1;
  for (qsizetype i = FLines.size() - 1; i >= 0; --i) {
    const Line& l = FLines.at(i);
    if (l.Section != si || l.Entry != ki) continue;
    if (first >= 0) FLines.removeAt(first);
    first = i;
  }
  if (first >= 0) FLines[first].Kept = false;
}

void TKxIniFile::DeleteKey(const QString& section, const QString& key) {
  const int si = sectionIndex(section);
  if (si < 0) return;
  Section& s = FSections[si];
  const int ki = s.Index.value(fold(key), -1);
  if (ki < 0) return;
  // Entries after the removed one move down one place, so Line::Entry and the section's Index are
  // renumbered to match.
  FLines.removeIf([&](const Line& l) { return l.Section == si && l.Entry == ki; });
  for (Line& l : FLines)
    if (l.Section == si && l.Entry > ki) --l.Entry;
  s.Entries.removeAt(ki);
  s.Index.clear();
  for (int i = 0; i < s.Entries.size(); ++i) s.Index.insert(fold(s.Entries.at(i).Key), i);
  FModified = true;
}

void TKxIniFile::EraseSection(const QString& section) {
  const int si = sectionIndex(section);
  if (si < 0) return;
  // Every line stamped with this section goes, repeated headers, comments and blank lines under it
  // included; lines under a broken header carry -1 and stay.
  FLines.removeIf([&](const Line& l) { return l.Section == si; });
  for (Line& l : FLines)
    if (l.Section > si) --l.Section;
  FSections.removeAt(si);
  FIndex.clear();
  for (int i = 0; i < FSections.size(); ++i) FIndex.insert(fold(FSections.at(i).Name), i);
  FModified = true;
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

// Comments, line breaks, the byte-order mark and Modified are not compared.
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
  if (value.isEmpty()) return value;
  // Reading trims blanks (QChar::isSpace, as QString::trimmed) and treats a value in double
  // quotes as escaped, so such values and any that a line break would cut are quoted.
  bool quote =
      value.front().isSpace() || value.back().isSpace() || value.front() == QLatin1Char('"');
  // Example: " a" is written as "\" a\"" and a value holding a line break is quoted; a quote
  // inside, as in a"b, needs none, since DecodeValue unquotes only a value with a quote at both
  // ends.
  for (qsizetype i = 0; !quote && i < value.size(); ++i)
    quote = isControl(value.at(i)) || isLoneSurrogateAt(value, i);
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
  // A lone quote or an unquoted value comes back as it is.
  if (raw.size() < 2 || raw.front() != QLatin1Char('"') || raw.back() != QLatin1Char('"'))
    return raw;
  const QStringView in = QStringView(raw).mid(1, raw.size() - 2);
  QString out;
  out.reserve(in.size());
  for (qsizetype i = 0; i < in.size(); ++i) {
    const QChar c = in.at(i);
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
  TKxIniFile ini;
  QByteArrayView view(bytes);
  if (view.startsWith("\xEF\xBB\xBF")) {
    ini.FBom = true;
    view = view.sliced(3);
  }
  bool breakSeen = false;
  int current = -1;
  qsizetype pos = 0;
  while (pos < view.size()) {
    qsizetype end = view.indexOf('\n', pos);
    Line l;
    l.Kept = true;
    if (end < 0) {
      l.Text = view.sliced(pos).toByteArray();
      pos = view.size();
    } else {
      l.Text = view.sliced(pos, end - pos).toByteArray();
      l.Break = "\n";
      if (l.Text.endsWith('\r')) {
        l.Text.chop(1);
        l.Break = "\r\n";
      }
      pos = end + 1;
      // Lines made here use the first break read; a file with none keeps LF.
      if (!breakSeen) ini.FBreak = l.Break;
      breakSeen = true;
    }
    l.Section = current;
    const QString line = decodeLine(l.Text).trimmed();
    if (line.isEmpty() || line.front() == QLatin1Char(';') || line.front() == QLatin1Char('#')) {
      // A comment or a blank line stays where it stands.
    } else if (line.front() == QLatin1Char('[')) {
      if (line.size() >= 2 && line.back() == QLatin1Char(']')) {
        const QString name = line.mid(1, line.size() - 2);
        // A repeated header resolves to the section made first, so its keys continue it.
        current = ini.sectionIndex(name);
        if (current < 0) {
          current = static_cast<int>(ini.FSections.size());
          ini.FIndex.insert(fold(name), current);
          ini.FSections.append(Section{name.trimmed(), {}, {}});
        }
        l.Section = current;
        l.Header = true;
      } else {
        // A broken header: its keys must not land in the section before it; they stay as text.
        current = -1;
        l.Section = -1;
      }
    } else {
      const qsizetype eq = line.indexOf(QLatin1Char('='));
      // eq > 0 needs a key before "=": "=x" becomes no entry.
      const QString key = eq > 0 ? line.left(eq).trimmed() : QString();
      if (current >= 0 && !key.isEmpty()) {
        bool created = false;
        l.Entry = ini.entryFor(current, key, created);
        // A repeated key gets the entry made first, so its first line keeps the place and this
        // later value wins.
        ini.FSections[current].Entries[l.Entry].Value = DecodeValue(line.mid(eq + 1).trimmed());
      }
    }
    ini.FLines.append(std::move(l));
  }
  return ini;
}

TKxIniFile TKxIniFile::ParseText(const QString& text) { return Parse(text.toUtf8()); }

QByteArray TKxIniFile::lineText(const Line& line) const {
  // Kept lines write their bytes as read, Latin-1 ones too; rebuilt lines are UTF-8.
  if (line.Kept) return line.Text;
  if (line.Header)
    return (QLatin1Char('[') + FSections.at(line.Section).Name + QLatin1Char(']')).toUtf8();
  if (line.Entry >= 0) {
    const Entry& e = FSections.at(line.Section).Entries.at(line.Entry);
    return (e.Key + QLatin1Char('=') + EncodeValue(e.Value)).toUtf8();
  }
  return QByteArray();
}

QByteArray TKxIniFile::ToBytes() const {
  QByteArray out;
  if (FBom) out += "\xEF\xBB\xBF";
  for (qsizetype i = 0; i < FLines.size(); ++i) {
    // A rewritten last line that lacked a break gains FBreak: "[A]\nk=1" with k set to 2 writes
    // "[A]\nk=2\n".
    const Line& l = FLines.at(i);
    out += lineText(l);
    // The last line read may lack a break; one is added when lines follow it.
    if (!l.Break.isEmpty())
      out += l.Break;
    else if (!l.Kept || i + 1 < FLines.size())
      out += FBreak;
  }
  return out;
}

QString TKxIniFile::ToText() const {
  QString out;
  for (qsizetype i = 0; i < FLines.size(); ++i) {
    const Line& l = FLines.at(i);
    out += decodeLine(lineText(l));
    if (!l.Break.isEmpty())
      out += QString::fromLatin1(l.Break);
    else if (!l.Kept || i + 1 < FLines.size())
      out += QString::fromLatin1(FBreak);
  }
  return out;
}
