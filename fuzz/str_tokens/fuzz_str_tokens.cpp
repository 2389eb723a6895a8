// Arbitrary text, delimiters and quote characters for the token routines. Input layout:
// byte 0: token index (signed); byte 1: bit 0 trim, bit 1 text as Latin-1 (else UTF-16 code
// units), bits 2-3 number of delimiters, bits 4-5 number of quote characters; then the
// delimiters and quote characters as UTF-16 code units; the rest is the text.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "KxStr_Helper.h"

namespace {
void check(bool ok) {
  if (!ok) std::abort();
}

QString units(const uint8_t*& data, size_t& size, size_t count) {
  QString s;
  for (size_t i = 0; i < count && size >= 2; ++i, data += 2, size -= 2)
    s.append(QChar(static_cast<char16_t>(data[0] | (data[1] << 8))));
  return s;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int index = static_cast<int8_t>(data[0]);
  const uint8_t flags = data[1];
  data += 2;
  size -= 2;
  const bool trim = flags & 1;
  const QString delims = units(data, size, (flags >> 2) & 3);
  const QString quotes = units(data, size, (flags >> 4) & 3);
  const QString text = (flags & 2) ? QString::fromLatin1(reinterpret_cast<const char*>(data),
                                                         static_cast<qsizetype>(size))
                                   : units(data, size, size / 2);

  qsizetype start = -1, end = -1;
  const QString token = KxStr_GetToken(text, index, delims, quotes, false, &start, &end);
  if (delims.isEmpty()) {
    check(token == text && start == -1 && end == -1);
  } else {
    check(start >= 1 && start <= text.size() + 1 && end <= text.size());
    check(text.mid(start - 1).startsWith(token));
  }
  const QString trimmed = KxStr_GetToken(text, index, delims, quotes, true);
  check(trimmed.size() <= token.size());

  // Extracting one token removes no more than the text holds and never grows it.
  QString rest = text;
  KxStr_ExtractToken(rest, index, delims, quotes, trim);
  check(rest.size() <= text.size());

  // Extracting token 0 always shrinks the text, so draining it ends.
  rest = text;
  for (qsizetype rounds = 0; !rest.isEmpty(); ++rounds) {
    check(rounds <= text.size());
    const qsizetype before = rest.size();
    KxStr_ExtractToken(rest, 0, delims, quotes, trim);
    check(rest.size() < before);
  }

  check(KxStr_ReplaceAll(text, delims, delims) == text);
  KxStr_ReplaceAll(text, delims, quotes);
  KxStr_TrimBlanks(text);
  QString copy = text;
  KxStr_DeleteLastChar(copy);
  KxStr_AddTrailingChar(copy, KxStr_LastChar(text));
  return 0;
}
