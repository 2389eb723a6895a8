#pragma once
// Small text routines and the neighbour-file search of the Next and Previous actions. Positions
// are 1-based; texts are UTF-16 and handled in code units. Nothing here keeps state.
#include <QChar>
#include <QString>

// The folder separator of the file routines and of KxStr_IncludeTrailingBackslash.
constexpr QChar KxStr_PathDelim = QLatin1Char('/');

// S with every occurrence of OldPart replaced by NewPart, scanning from the left, matched with
// case; a replaced stretch is never searched again. An empty OldPart leaves S as it is.
QString KxStr_ReplaceAll(const QString& S, const QString& OldPart, const QString& NewPart);

// Token I (counted from 0, a negative index counts as 0) of S, split at any character of
// Delims. A character of Quotes opens a stretch that only the same character closes; delimiters
// inside it do not count, and the quote characters stay in the token. An index beyond the last
// token gives the last token. With Trim the token goes through KxStr_TrimBlanks. Start and End
// receive the token's first position and its delimiter's position (for the last token: the
// length of S). With empty Delims the result is S unchanged and the positions are not written.
QString KxStr_GetToken(const QString& S, int I, const QString& Delims, const QString& Quotes,
                       bool Trim, qsizetype* Start = nullptr, qsizetype* End = nullptr);

// KxStr_GetToken, and removes from S the characters from the token's start, as many as
// end - start + the number of delimiter characters: the token with its delimiter, or for the last
// token everything from its start. With empty Delims the whole text is the token and S is
// emptied, so extraction loops always end.
QString KxStr_ExtractToken(QString& S, int I, const QString& Delims, const QString& Quotes,
                           bool Trim);

// The last character; the zero character for an empty text.
QChar KxStr_LastChar(const QString& S);
// Appends C unless S already ends with it; always true.
bool KxStr_AddTrailingChar(QString& S, QChar C);
// S ending in one folder separator; an empty text gives the separator alone.
QString KxStr_IncludeTrailingBackslash(const QString& S);
// Removes the last character and returns it; the zero character for an empty text.
QChar KxStr_DeleteLastChar(QString& S);
// S without carriage returns, line feeds and blanks at either end; tabs stay.
QString KxStr_TrimBlanks(const QString& S);

// Number of matches of the Perl-compatible Pattern in S (no options: case-sensitive), each
// search starting where the previous match ended, one code unit further after an empty match.
// An invalid pattern counts 0.
int KxStr_RegExMatchCount(const QString& Pattern, const QString& S);
// True when S contains a plausible e-mail address anywhere.
bool KxStr_IsValidEmail(const QString& S);

// The full name of the file after (before) FileName among the regular files of its folder whose
// names end in Ext (without regard to case), sorted by name without regard to case; empty when
// FileName is the last (first) or is not among them. FileName itself is matched with case, and
// its extension must equal Ext's with case unless Ext has none or is ".*". A FileName that names
// a folder (ends in the separator) gives its first file for KxFile_FindNext and nothing for
// KxFile_FindPrev.
QString KxFile_FindNext(const QString& FileName, const QString& Ext);
QString KxFile_FindPrev(const QString& FileName, const QString& Ext);
