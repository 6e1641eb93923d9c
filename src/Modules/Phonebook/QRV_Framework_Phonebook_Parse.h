// The phonebook's AT texts (3GPP TS 27.007 "+CPBS", "+CPBR", "+CPBW"): reading the modem's answers and
// making the texts that go into a write command. Pure functions of their input, so every form a real
// modem sends can be checked without a modem.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <optional>

// Keys of PhonebookBook and PhonebookEntry.
inline const QString QRV_Phonebook_ID_Key = QStringLiteral("ID");
inline const QString QRV_Phonebook_Modem_Key = QStringLiteral("Modem");
inline const QString QRV_Phonebook_SIM_Key = QStringLiteral("SIM");
inline const QString QRV_Phonebook_Source_Key = QStringLiteral("Source");
inline const QString QRV_Phonebook_Entries_Key = QStringLiteral("Entries");
inline const QString QRV_Phonebook_EntriesUsed_Key = QStringLiteral("Entries used");
inline const QString QRV_Phonebook_EntriesTotal_Key = QStringLiteral("Entries total");
inline const QString QRV_Phonebook_NumberLength_Key = QStringLiteral("Number length");
inline const QString QRV_Phonebook_TextLength_Key = QStringLiteral("Text length");
inline const QString QRV_Phonebook_Index_Key = QStringLiteral("Index");
inline const QString QRV_Phonebook_Name_Key = QStringLiteral("Name");
inline const QString QRV_Phonebook_Number_Key = QStringLiteral("Number");
inline const QString QRV_Phonebook_TypeOfNumber_Key = QStringLiteral("Type-of-number");
// Node key of the books of a modem or special node, and the root's date of the last change.
inline const QString QRV_Framework_Phonebook_Key = QStringLiteral("QRV Phonebook");

// The storages of a "+CPBS: (...)" answer, upper-cased; blanks and lower case are accepted as modems send
// them. Nothing when the line is no such list.
std::optional<QSet<QString>> QRV_Framework_Phonebook_ParseStorages(const QByteArray& line);

// "+CPBS: "<storage>",<used>,<total>": the counts, when the answer has them.
struct QRV_Framework_Phonebook_Counts {
    int used = 0;
    int total = 0;
};
std::optional<QRV_Framework_Phonebook_Counts> QRV_Framework_Phonebook_ParseCounts(const QByteArray& line);

// "+CPBR: (<first>-<last>),<nlength>,<tlength>": the locations and, when told, the lengths (-1: not told).
struct QRV_Framework_Phonebook_Range {
    int first = 0;
    int last = 0;
    int numberLength = -1;
    int textLength = -1;
};
std::optional<QRV_Framework_Phonebook_Range> QRV_Framework_Phonebook_ParseRange(const QByteArray& line);

// One "+CPBR: <index>,<number>,<type>,<text>" line as a raw entry: "Index", "Number" {"Number": the raw
// number bytes, "Type-of-number"} and "Name": the raw text bytes. Blanks around the fields, zero-padded
// numbers and unquoted fields are accepted; fields after the text are ignored. Nothing for any other line.
std::optional<QVariantMap> QRV_Framework_Phonebook_ProcessEntry(const QByteArray& line);

// Replaces the raw "Name" by its text in the character set (1 IRA, 2 GSM, 3 UCS2); NO when it cannot be
// read in it.
bool QRV_Framework_Phonebook_ConvertEntryName(QVariantMap& entry, int charset);
// Replaces the raw number by its text, with "+" put in front of an international number (type 145) that
// lacks it; NO when the bytes are not ASCII.
bool QRV_Framework_Phonebook_ConvertEntryNumber(QVariantMap& entry);

// The bytes that go between the quotes of AT+CPBW for the name in the character set; nothing when the
// name cannot be written in it, or holds a byte that would end or change the command (in GSM: "@", whose
// code is the zero byte, the extension characters, which need the escape byte, and letters whose codes
// are control bytes, a quote or a backslash: such names go out only in UCS2).
std::optional<QByteArray> QRV_Framework_Phonebook_ExportString(const QString& text, int charset);

// A number that may go into AT+CPBW: an optional "+" first, then only 0-9 * # p w P W and ",". Empty is
// allowed (a name without a number).
bool QRV_Framework_Phonebook_IsValidNumber(const QString& number);
// A name that may go into AT+CPBW: no double quote, backslash or control character.
bool QRV_Framework_Phonebook_IsValidName(const QString& name);
// The length of the name as the storage's "Text length" counts it in the character set (GSM: septets,
// an extension character counting two; UCS2 and IRA: characters); -1 when it cannot be exported.
int QRV_Framework_Phonebook_TextLength(const QString& name, int charset);
