// Deep comparison of records, so that callers notice real changes only.
#pragma once

#include <QtCore/QVariant>

// YES when both dictionaries hold the same keys with equal values, compared deeply with the kinds
// respected (a number 1 never equals a string "1"; 1 equals 1.0). Both must be dictionaries.
bool QRV_Framework_IdenticalDictionaries(const QVariant& a, const QVariant& b);

// YES when both are absent, or both present and equal; NO when only one is absent.
bool QRV_Framework_SameObject(const QVariant& a, const QVariant& b);
