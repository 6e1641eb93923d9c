// The contacts file of the contacts panel: UTF-8, one contact per line ended by a line feed, four fields
// each in double quotes and separated by commas: the name, two empty fields and the number.
//
// A double quote inside a field is doubled, so every file written reads back the same. A name that a
// spreadsheet would run as a formula (beginning with "=", "+", "-", "@", a tab or a carriage return) is
// written behind an apostrophe, which makes the spreadsheet open it as text; a name that begins with an
// apostrophe gets one more. Reading takes exactly one such apostrophe away again. A number is guarded the
// same way unless it is a phone number (digits, "*", "#" and blanks, with a "+" in front at most), so
// "+49..." stays a number and "=HYPERLINK(...)" or "-2+3" open as text.
//
// Reading accepts line feeds and carriage return plus line feed alike, quoted and unquoted fields, and
// more than four fields (the name is the first, the number the fourth). A line without a name or a number,
// or with a number longer than a contact holds, is skipped and counted; a longer name is cut. A quoted
// field that is not closed (the file ends inside it, or its closing quote is followed by more than blanks
// before the comma or the line end) makes the whole file malformed: the line where that field began is
// named and nothing is taken from the file.
//
// The reader takes the file in pieces and keeps only the name and the number of each line, and at most
// the contacts it is asked for (the rest are counted): its memory is bounded whatever the file holds.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariantList>

#include <limits>
#include <memory>
#include <vector>

struct ZQRContactsCSV_Contact {
    QString name;
    QString number;
};

struct ZQRContactsCSV_ReadResult {
    bool readable = false;    // NO: not valid UTF-8
    qint64 malformedLine = 0; // the line (from 1) of a quoted field never closed; 0: well formed
    std::vector<ZQRContactsCSV_Contact> contacts;
    int skipped = 0;        // lines without a name or a phone number's length
    qint64 notKept = 0;     // contacts beyond the number asked for
    int namesShortened = 0; // names cut to ZQRContacts_MaxNameLength
};

// The file's bytes for the entries that have both a name and a number, in list order; written: how many.
QByteArray ZQRContactsCSV_Write(const QVariantList& entries, int* written = nullptr);
ZQRContactsCSV_ReadResult ZQRContactsCSV_Read(const QByteArray& data);

// Reads a file given piece by piece (any split, even inside a character).
class ZQRContactsCSV_Reader {
public:
    // Keeps at most maxContacts contacts; later ones are counted in notKept.
    explicit ZQRContactsCSV_Reader(qint64 maxContacts = std::numeric_limits<qint64>::max());
    ~ZQRContactsCSV_Reader();
    ZQRContactsCSV_Reader(const ZQRContactsCSV_Reader&) = delete;
    ZQRContactsCSV_Reader& operator=(const ZQRContactsCSV_Reader&) = delete;

    void feed(QByteArrayView bytes);
    // NO once the file is known to be unreadable or malformed: the rest need not be read.
    bool canContinue() const;
    ZQRContactsCSV_ReadResult finish();

private:
    struct State;
    std::unique_ptr<State> d;
};

// YES for a number a spreadsheet opens as a number or a text, never as a formula.
bool ZQRContactsCSV_IsPhoneNumber(const QString& number);

// One field as written (quoted, quotes doubled; guarded against formulas when asked).
QString ZQRContactsCSV_QuoteField(const QString& text, bool guardFormula);
