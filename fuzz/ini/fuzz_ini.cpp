// Arbitrary text through the INI reader: no crash or hang, and what is written back reads as
// the same sections, keys and values. The same bytes taken as UTF-16 make a value that must
// survive a write and a read unchanged.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "KxIniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const TKxIniFile first = TKxIniFile::Parse(bytes);
  const QByteArray written = first.ToBytes();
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
  return 0;
}
