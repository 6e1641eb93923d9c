// Matching of modem replies (and other texts) with POSIX extended, case-insensitive regular expressions.
// Patterns are compiled once and kept for the life of the process; compiling and matching run under one
// leaf lock. A match answers its groups: entry 0 the whole match, entry i the i-th parenthesised group,
// each a QByteArray of the matched bytes (NUL-terminated, as every QByteArray is) or the null marker
// (QRV::null()) for a group that took no part. No match answers an empty list.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantList>

#include <optional>

#include <regex.h>

// The compiled pattern, owned by the cache. A pattern that is not UTF-8, does not compile or has more
// than 31 groups is a programming error (fatal).
const regex_t* QRV_Framework_GetCompiledRegex(const char* pattern);

// The first match anywhere in the text (unless the pattern anchors itself). The end of the text does not
// count as the end of a line: a "$" never matches there. The text must not be null (fatal).
QVariantList QRV_Framework_Regex_Match_CString(const char* pattern, const char* text);
// The text as UTF-8.
QVariantList QRV_Framework_Regex_Match_CString(const char* pattern, const QString& text);
// The bytes as a C string: matching ends at the first NUL byte.
QVariantList QRV_Framework_Regex_Match_Data(const char* pattern, const QByteArray& data);

// The group's text read as an unsigned decimal number (leading white space and a sign accepted; an empty
// group gives 0), truncated to 32 bits like the C library's conversion. The text comes from outside
// (a modem's reply), so a group that cannot be read this way (characters after the number, a group that
// took no part) is logged and answers nothing: the caller handles it as no match. An index outside the
// groups is a programming error (fatal).
std::optional<int> QRV_Framework_Regex_GetInteger(const QVariantList& groups, int index);

// The group's bytes as UTF-8 text; nothing when they are not valid UTF-8 or the group took no part
// (logged). An index outside the groups is a programming error (fatal).
std::optional<QString> QRV_Framework_Regex_GetString(const QVariantList& groups, int index);
