#include "KxStr_Helper.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <limits>
#include <memory>

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

QString KxStr_ReplaceAll(const QString& S, const QString& OldPart, const QString& NewPart) {
  if (OldPart.isEmpty()) return S;
  QString result = S;
  return result.replace(OldPart, NewPart, Qt::CaseSensitive);
}

QString KxStr_GetToken(const QString& S, int I, const QString& Delims, const QString& Quotes,
                       bool Trim, qsizetype* Start, qsizetype* End) {
  if (Delims.isEmpty()) return S;
  const qsizetype index = std::max(I, 0);
  const qsizetype n = S.size();
  qsizetype begin = 1;  // where the current token begins
  qsizetype count = -1;
  qsizetype end = n;
  bool found = false;
  bool inQuote = false;
  QChar quote;
  for (qsizetype p = 1; p <= n && !found; ++p) {
    const QChar c = S.at(p - 1);
    if (inQuote) {
      if (c == quote) inQuote = false;
      continue;
    }
    if (Quotes.contains(c)) {
      inQuote = true;
      quote = c;
    }
    // A character listed twice among the delimiters counts twice.
    for (const QChar d : Delims) {
      if (d != c) continue;
      if (++count == index) {
        end = p;
        found = true;
        break;
      }
      begin = p + 1;
    }
  }
  QString token = found ? S.mid(begin - 1, std::max<qsizetype>(end - begin, 0)) : S.mid(begin - 1);
  if (Start) *Start = begin;
  if (End) *End = end;
  return Trim ? KxStr_TrimBlanks(token) : token;
}

QString KxStr_ExtractToken(QString& S, int I, const QString& Delims, const QString& Quotes,
                           bool Trim) {
  if (Delims.isEmpty()) {
    QString all;
    all.swap(S);
    return all;
  }
  qsizetype start = 1;
  qsizetype end = 0;
  const QString token = KxStr_GetToken(S, I, Delims, Quotes, Trim, &start, &end);
  const qsizetype count = end - start + Delims.size();
  if (count > 0 && start - 1 < S.size()) S.remove(start - 1, count);
  return token;
}

QChar KxStr_LastChar(const QString& S) { return S.isEmpty() ? QChar() : S.back(); }

bool KxStr_AddTrailingChar(QString& S, QChar C) {
  if (S.isEmpty() || S.back() != C) S.append(C);
  return true;
}

QString KxStr_IncludeTrailingBackslash(const QString& S) {
  QString result = S;
  KxStr_AddTrailingChar(result, KxStr_PathDelim);
  return result;
}

QChar KxStr_DeleteLastChar(QString& S) {
  if (S.isEmpty()) return QChar();
  const QChar last = S.back();
  S.chop(1);
  return last;
}

QString KxStr_TrimBlanks(const QString& S) {
  auto isBlank = [](QChar c) { return c == QChar(13) || c == QChar(10) || c == QChar(32); };
  qsizetype first = 0;
  qsizetype last = S.size();
  while (first < last && isBlank(S.at(first))) ++first;
  while (last > first && isBlank(S.at(last - 1))) --last;
  return S.mid(first, last - first);
}

namespace {
struct CodeDeleter {
  void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};
using CodePtr = std::unique_ptr<pcre2_code, CodeDeleter>;

CodePtr compile(const QString& pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  return CodePtr(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.utf16()),
                               static_cast<PCRE2_SIZE>(pattern.size()), 0, &error, &offset,
                               nullptr));
}

// Counts matches up to limit. A match error (such as the backtracking limit) ends the count.
int countMatches(const pcre2_code* code, const QString& s, int limit) {
  if (!code) return 0;
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> md(
      pcre2_match_data_create_from_pattern(code, nullptr));
  if (!md) return 0;
  const auto subject = reinterpret_cast<PCRE2_SPTR>(s.utf16());
  const auto length = static_cast<PCRE2_SIZE>(s.size());
  PCRE2_SIZE offset = 0;
  uint32_t options = 0;
  int count = 0;
  while (offset <= length && count < limit) {
    const int rc = pcre2_match(code, subject, length, offset, options, md.get(), nullptr);
    if (rc == PCRE2_ERROR_NOMATCH && options != 0) {
      // No non-empty match where the empty one was: move on one code unit.
      options = 0;
      ++offset;
      continue;
    }
    if (rc < 0) break;
    ++count;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
    // After an empty match, first look for a non-empty one at the same place (as Perl does),
    // so that patterns that can match nothing ("x*") still end.
    options = ov[1] == ov[0] ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
    offset = ov[1];
  }
  return count;
}
}  // namespace

int KxStr_RegExMatchCount(const QString& Pattern, const QString& S) {
  const CodePtr code = compile(Pattern);
  return countMatches(code.get(), S, std::numeric_limits<int>::max());
}

bool KxStr_IsValidEmail(const QString& S) {
  static const CodePtr code = compile(QStringLiteral(R"([\w\d\-\.]+@[\w\d\-]+(\.[\w\d\-]+)+)"));
  return countMatches(code.get(), S, 1) > 0;
}

namespace {
// Length of the folder part, separator included.
qsizetype folderLength(const QString& f) { return f.lastIndexOf(KxStr_PathDelim) + 1; }

// The extension of the name part from its last dot, dot included; empty without a dot.
QString fileExt(const QString& f) {
  const qsizetype dot = f.lastIndexOf(QLatin1Char('.'));
  return dot >= folderLength(f) ? f.mid(dot) : QString();
}

// The names of the regular files in folder ending in ext (without regard to case), sorted by
// name without regard to case; equal names in other case keep a fixed order.
QStringList listFiles(const QString& folder, const QString& ext) {
  const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
  const bool all = ext.isEmpty() || ext == QLatin1String(".*");
  QStringList names;
  for (const QFileInfo& fi : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::NoSort)) {
    if (!fi.isFile()) continue;
    const QString name = fi.fileName();
    if (all || name.endsWith(ext, Qt::CaseInsensitive)) names.append(name);
  }
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
  });
  return names;
}

// Index of fileName among names, -1 when it is not listed or its extension differs from ext's.
qsizetype indexOfFile(const QString& fileName, const QString& folder, const QStringList& names,
                      const QString& ext) {
  const QString wanted = fileExt(ext);
  if (!wanted.isEmpty() && wanted != QLatin1String(".*") && fileExt(fileName) != wanted) return -1;
  for (qsizetype i = 0; i < names.size(); ++i)
    if (folder + names.at(i) == fileName) return i;
  return -1;
}
}  // namespace

QString KxFile_FindNext(const QString& FileName, const QString& Ext) {
  if (FileName.isEmpty()) return QString();
  const QString folder = FileName.left(folderLength(FileName));
  const QStringList names = listFiles(folder, Ext);
  if (names.isEmpty()) return QString();
  if (folder.size() == FileName.size()) return folder + names.first();
  const qsizetype i = indexOfFile(FileName, folder, names, Ext);
  return i >= 0 && i + 1 < names.size() ? folder + names.at(i + 1) : QString();
}

QString KxFile_FindPrev(const QString& FileName, const QString& Ext) {
  if (FileName.isEmpty()) return QString();
  const QString folder = FileName.left(folderLength(FileName));
  if (folder.size() == FileName.size()) return QString();
  const QStringList names = listFiles(folder, Ext);
  const qsizetype i = indexOfFile(FileName, folder, names, Ext);
  return i > 0 ? folder + names.at(i - 1) : QString();
}
