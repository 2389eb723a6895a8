// Arbitrary text through the INI reader: no crash or hang, what is written back is the text read,
// byte for byte, and reads as the same sections, keys and values. The same bytes taken as UTF-16
// make a value that must survive a write and a read unchanged, alone and written into the text
// read, where every other value must stay as it was.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "KxIniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const TKxIniFile first = TKxIniFile::Parse(bytes);
  const QByteArray written = first.ToBytes();
  if (written != bytes) std::abort();
  const TKxIniFile second = TKxIniFile::Parse(written);
  if (!(first == second)) std::abort();
  if (second.ToBytes() != written) std::abort();
  // Every name found is found again by the look-up.
  for (const QString& s : first.Sections()) {
    if (!first.SectionExists(s)) std::abort();
    for (const QString& k : first.Keys(s))
      if (!first.ValueExists(s, k)) std::abort();
  }

  const QString value =
      QString::fromUtf16(reinterpret_cast<const char16_t*>(data), static_cast<qsizetype>(size / 2));
  TKxIniFile one;
  one.WriteString(QStringLiteral("Section"), QStringLiteral("Key"), value);
  const TKxIniFile back = TKxIniFile::Parse(one.ToBytes());
  if (back.ReadString(QStringLiteral("section"), QStringLiteral("KEY"), QStringLiteral("<none>")) !=
      value)
    std::abort();

  const QString section =
      first.Sections().isEmpty() ? QStringLiteral("Section") : first.Sections().constLast();
  const QString key = QStringLiteral("FuzzKey");
  TKxIniFile edited = first;
  try {
    edited.WriteString(section, key, value);
  } catch (const EKxIniName&) {
    return 0;  // a name read from the text that could not be written
  }
  const TKxIniFile reread = TKxIniFile::Parse(edited.ToBytes());
  if (reread.ReadString(section, key, QStringLiteral("<none>")) != value) std::abort();
  for (const QString& s : first.Sections())
    for (const QString& k : first.Keys(s)) {
      if (s.trimmed().compare(section.trimmed(), Qt::CaseInsensitive) == 0 &&
          k.trimmed().compare(key, Qt::CaseInsensitive) == 0)
        continue;
      if (reread.ReadString(s, k, QStringLiteral("<none>")) !=
          first.ReadString(s, k, QStringLiteral("<none>")))
        std::abort();
    }
  return 0;
}
