// The contacts file of the contacts panel: UTF-8, one contact per line ended by a line feed, four fields
// each in double quotes and separated by commas: the name, two empty fields and the number.
//
// A double quote inside a field is doubled, so every file written reads back the same. A name that a
// spreadsheet would run as a formula (beginning with "=", "+", "-", "@", a tab or a carriage return) is
// written behind an apostrophe, which makes the spreadsheet open it as text; a name that begins with an
// apostrophe gets one more. Reading takes exactly one such apostrophe away again. Numbers are written as
// they are, so "+49..." stays a number.
//
// Reading accepts line feeds and carriage return plus line feed alike, quoted and unquoted fields, and
// more than four fields (the name is the first, the number the fourth). A line without a name or a number
// is skipped and counted.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariantList>

#include <vector>

struct ZQRContactsCSV_Contact {
    QString name;
    QString number;
};

struct ZQRContactsCSV_ReadResult {
    bool readable = false; // NO: not valid UTF-8
    std::vector<ZQRContactsCSV_Contact> contacts;
    int skipped = 0; // lines without a name or a number
};

// The file's bytes for the entries that have both a name and a number, in list order.
QByteArray ZQRContactsCSV_Write(const QVariantList& entries);
ZQRContactsCSV_ReadResult ZQRContactsCSV_Read(const QByteArray& data);

// One field as written (quoted, quotes doubled; a name guarded against formulas).
QString ZQRContactsCSV_QuoteField(const QString& text, bool guardFormula);
