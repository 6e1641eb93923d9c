// The key of a conversation: the correspondent's number in one normalised form, so that "+49 170 ...",
// "0049170..." and "0170..." of one person meet in one conversation, while two people saved under one
// contact name, or the same national number in two countries, stay apart. A contact name never takes part
// in the key: renaming a contact moves no message and deleting a conversation never reaches another
// correspondent's messages.
//
// Forms: an international number is "+" and its digits; a number in national form (one trunk "0") joins
// the one international number whose national part it is, when exactly one such number is known, and
// otherwise stays as written; short codes and alphanumeric senders stay as written (without blanks).
#pragma once

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariant>

// The number of an address record ("TP-OA", "TP-DA") as the engine decoded it, "+" in front of an
// international one; null for no address, and for a value of the wrong type (logged).
QString ZQRSMS_AddressNumber(const QVariant& address);

// Blanks, dashes, dots, slashes and brackets removed; "00" in front becomes "+". Other text (an
// alphanumeric sender) keeps its characters.
QString ZQRSMS_NormalisedNumber(const QString& number);

// The keys of one pass over the store: every number is noted first, then each is keyed.
class ZQRSMS_ConversationKeys {
public:
    void Note(const QString& number);
    // The conversation key of the number (the same key for every form of one correspondent's number);
    // null for an empty number.
    QString Key(const QString& number) const;
    // Whether noting the number leaves the key of every number noted before as it is: a new number
    // abroad can join (or part) the national form of a number already noted.
    bool NoteKeepsKeys(const QString& number) const;

private:
    // National part -> the international numbers noted with it.
    QHash<QString, QSet<QString>> m_internationals;
    // The numbers in national form noted.
    QSet<QString> m_nationals;
};
