// The parenthesised, quoted lists that AT commands answer with ("+CSCS:", "+CPBS:", "^SYSCFGEX:").
#pragma once

#include <QtCore/QSet>
#include <QtCore/QString>

#include <optional>

// The set of items of a list such as "IRA","GSM" , "UCS2" (the text between the parentheses), or nothing
// when the text is not such a list: a character outside the quotes other than a blank or a separating
// comma, a leading, doubled or trailing comma, or an unclosed quote. Quotes are not kept; an item may be
// empty; an empty text gives an empty set.
std::optional<QSet<QString>> QRV_Framework_ParseList(const QString& text);
