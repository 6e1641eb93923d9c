/*
 * Turns requests to add, change or delete an entry into commands for the phonebook thread and
 * carries them out there. ExecuteChangeEntry picks the book by its source: the local book is
 * edited in its storage node, a modem book through AT commands with that modem made current. Both
 * ways compare the caller's old entry with the stored one before changing it, and both report
 * through one kind of outcome dictionary.
 */
#include "Modules/Phonebook/QRV_Framework_Phonebook_Change.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Thread.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook_Global.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook_Parse.h"
#include "Modules/QRV_Framework_Encoding.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Platform/Foundation/QRV_Value.h"

namespace QRV_Phonebook_Change {
namespace {

// The reason key is left out when there is no text. Refusals are logged here, so the early returns
// need no logging of their own.
QVariantMap outcome(bool success, const QString& reason = QString()) {
    QVariantMap result{{QRV_Framework_Phonebook_Success_Key, success}};
    if (!reason.isEmpty()) result.insert(QRV_Framework_Phonebook_Reason_Key, reason);
    if (!success) QRV_Log(QRV_Log_Trace, "Phonebook change refused: %@", reason);
    return result;
}

QString numberOf(const QVariantMap& entry) {
    return entry.value(QRV_Phonebook_Number_Key).toMap().value(QRV_Phonebook_Number_Key).toString();
}

// Only name and number text count; a different type of number or a missing source does not make
// the entries differ.
bool compareEntries(const QVariantMap& a, const QVariantMap& b) {
    return QRV::equal(a.value(QRV_Phonebook_Name_Key), b.value(QRV_Phonebook_Name_Key)) &&
           QRV::equal(a.value(QRV_Phonebook_Number_Key).toMap().value(QRV_Phonebook_Number_Key),
                      b.value(QRV_Phonebook_Number_Key).toMap().value(QRV_Phonebook_Number_Key));
}

// Without a phonebook thread the completion runs at once in the caller, before this function
// returns, and callers must be ready for that.
void queue(QVariantMap command, QRV_Framework_Completion completion) {
    command.insert(QStringLiteral("Command"), QStringLiteral("ChangeEntry"));
    const auto thread = QRV_Framework_Phonebook::Instance();
    if (!thread) {
        QRV_Log(QRV_Log_Error, "No phonebook thread for a phonebook change");
        if (completion) completion(outcome(false, QStringLiteral("The phonebook is not running.")));
        return;
    }
    if (completion)
        thread->QRV_Framework_Thread_RunCommand_completionInvocation(command, std::move(completion));
    else
        thread->QRV_Framework_Thread_RunCommandWithoutReply(command);
}

} // namespace
} // namespace QRV_Phonebook_Change

namespace PC = QRV_Phonebook_Change;

void QRV_Framework_Phonebook_ChangeEntry(const QVariantMap& entry, const QVariantMap& data,
                                         QRV_Framework_Completion completion) {
    PC::queue({{QStringLiteral("Entry"), entry}, {QStringLiteral("Data"), data}}, std::move(completion));
}

void QRV_Framework_Phonebook_AddEntry(const QString& source, const QVariantMap& data,
                                      QRV_Framework_Completion completion) {
    // A source in place of an entry leaves the old entry empty on the thread, which makes the
    // change an addition.
    PC::queue({{QStringLiteral("Source"), source}, {QStringLiteral("Data"), data}}, std::move(completion));
}

void QRV_Framework_Phonebook_DeleteEntry(const QVariantMap& entry, QRV_Framework_Completion completion) {
    PC::queue({{QStringLiteral("Entry"), entry}}, std::move(completion));
}

QString QRV_Framework_Phonebook_GetDefault(const QRV_Framework_StorageRef& node) {
    const QRV_Framework_StorageRef modem = node ? node : QRV_Framework_GetModem();
    if (!modem) return QString();
    const QVariantMap books = modem->objectForKey(QRV_Framework_Phonebook_Key).toMap();
    QString remembered;
    // The dictionary is sorted by key and each editable book replaces the one remembered before,
    // so without an editable SM the last editable key wins.
    for (auto it = books.cbegin(); it != books.cend(); ++it) {
        const QVariantMap book = it.value().toMap();
        const QString identifier = book.value(QRV_Phonebook_ID_Key).toString();
        if (!QRV_Framework_Phonebook_GetStorageInfo(identifier).contains(QStringLiteral("Editable")))
            continue;
        if (identifier == QLatin1String("SM")) return book.value(QRV_Phonebook_Source_Key).toString();
        remembered = book.value(QRV_Phonebook_Source_Key).toString();
    }
    return remembered;
}

// The empty dictionary chooses the action: no old entry means add, no data means delete, and with
// both present the entry is replaced at its location.
QVariantMap QRV_Framework_Phonebook_ChangeModemEntry(const QVariantMap& old, const QVariantMap& data,
                                                     const QVariantMap& info) {
    const QString identifier = info.value(QRV_Phonebook_ID_Key).toString();
    if (identifier.isEmpty() ||
        !QRV_Framework_Phonebook_GetStorageInfo(identifier).contains(QStringLiteral("Editable")))
        return PC::outcome(false, QStringLiteral("This phonebook cannot be changed."));
    const bool hasOld = !old.isEmpty();
    const int index = int(QRV::toInt64(old.value(QRV_Phonebook_Index_Key), -1));
    if (hasOld && index < 0) return PC::outcome(false, QStringLiteral("The entry has no location."));

    // Everything that goes into the command is checked before the modem is touched.
    QByteArray command;
    const int charset = QRV_Framework_SelectBestEncoding();
    if (!data.isEmpty()) {
        QVariantMap number = data.value(QRV_Phonebook_Number_Key).toMap();
        // A change may give only the name or only the number; the other comes from the old entry,
        // and a number taken over brings its type along.
        if (!number.contains(QRV_Phonebook_Number_Key)) number = old.value(QRV_Phonebook_Number_Key).toMap();
        if (!number.contains(QRV_Phonebook_Number_Key))
            return PC::outcome(false, QStringLiteral("The entry has no number."));
        const QString text = number.value(QRV_Phonebook_Number_Key).toString();
        if (!QRV_Framework_Phonebook_IsValidNumber(text))
            return PC::outcome(false,
                               QStringLiteral("The number may hold only digits, * # p w and a leading +."));
        qint64 type = QRV::toInt64(number.value(QRV_Phonebook_TypeOfNumber_Key));
        // A type outside 1 to 255 is replaced by a standard value: +123456 gets 145 for
        // international, 123456 gets 129 for unknown.
        if (type <= 0 || type > 255) type = text.startsWith(QLatin1Char('+')) ? 145 : 129;
        const QVariant nameValue = data.contains(QRV_Phonebook_Name_Key) ? data.value(QRV_Phonebook_Name_Key)
                                                                         : old.value(QRV_Phonebook_Name_Key);
        if (!QRV::isString(nameValue)) return PC::outcome(false, QStringLiteral("The entry has no name."));
        const QString name = nameValue.toString();
        if (!QRV_Framework_Phonebook_IsValidName(name))
            return PC::outcome(
                false, QStringLiteral("The name may not hold quotes, backslashes or control characters."));
        const std::optional<QByteArray> exported = QRV_Framework_Phonebook_ExportString(name, charset);
        if (!exported)
            return PC::outcome(false,
                               QStringLiteral("The name cannot be written in the modem's character set."));
        const qint64 numberLength = QRV::toInt64(info.value(QRV_Phonebook_NumberLength_Key), -1);
        // The leading plus is not counted, so +123456 has 6 digits and fits a limit of 6. A length
        // of -1 means no limit is known and skips the check.
        const qsizetype digits = text.size() - (text.startsWith(QLatin1Char('+')) ? 1 : 0);
        if (numberLength >= 0 && digits > numberLength)
            return PC::outcome(false,
                               QRV_Format("The number is longer than the %d characters this phonebook takes.",
                                          int(numberLength)));
        const qint64 textLength = QRV::toInt64(info.value(QRV_Phonebook_TextLength_Key), -1);
        if (textLength >= 0 && QRV_Framework_Phonebook_TextLength(name, charset) > textLength)
            return PC::outcome(false,
                               QRV_Format("The name is longer than the %d characters this phonebook takes.",
                                          int(textLength)));
        // Location 7 and the number +123456 give AT+CPBW=7,"+123456",145 followed by the quoted
        // name. For an addition nothing stands before the first comma, which leaves the choice of
        // a free location to the modem.
        command = hasOld ? "AT+CPBW=" + QByteArray::number(index) : QByteArray("AT+CPBW=");
        command += ",\"" + text.toLatin1() + "\"," + QByteArray::number(type) + ",\"" + *exported + '"';
    } else if (hasOld) {
        command = "AT+CPBW=" + QByteArray::number(index);
    } else {
        return PC::outcome(false, QStringLiteral("Nothing to change."));
    }

    bool written = false;
    QString reason;
    {
        // The lock covers selecting, comparing and writing as one step. If it were released in
        // between, another thread could select a different storage and the write would land in the
        // wrong book.
        QRV_Framework_Modem_ScopedLock lock;
        if (charset == QRV_Framework_Encoding_None || !QRV_Framework_Modem_SetEncoding(charset) ||
            !QRV_Framework_Modem_RunCommand_Simple("AT+CPBS=\"" + identifier.toLatin1() + '"')) {
            reason = QStringLiteral("The modem did not select the phonebook.");
        } else {
            bool current = !hasOld;
            if (hasOld) {
                // The location may have changed since the caller read it, so it is read again. An
                // error reply, an empty location or a line that does not parse leaves current
                // false, and nothing is written.
                const QRV_Framework_ATReply reply =
                    QRV_Framework_Modem_Send("AT+CPBR=" + QByteArray::number(index));
                if (reply.isOK())
                    for (const QByteArray& line : reply.informationLines()) {
                        std::optional<QVariantMap> entry = QRV_Framework_Phonebook_ProcessEntry(line);
                        if (entry && QRV_Framework_Phonebook_ConvertEntryName(*entry, charset) &&
                            QRV_Framework_Phonebook_ConvertEntryNumber(*entry) &&
                            PC::compareEntries(*entry, old))
                            current = true;
                    }
            }
            if (!current)
                reason = QStringLiteral("The entry was changed on the SIM or modem meanwhile.");
            else if (!(written = QRV_Framework_Modem_RunCommand_Simple(command)))
                reason = QStringLiteral("The modem refused the change.");
        }
    }
    if (!written) return PC::outcome(false, reason);
    // Reads the books again so that the new state is published, after the lock's scope has ended
    // so that the slices of reading let others in. A caller on another thread skips this, as the
    // reading belongs to the phonebook thread.
    if (const auto thread = QRV_Framework_Phonebook::Instance();
        thread && thread == QRV_Framework_Thread::currentThread())
        thread->UpdateModemPhonebook();
    return PC::outcome(true);
}

// Works on a copy of the node's books and puts it back only at the end, so a refusal leaves the
// stored book as it was. An entry's index is its position in the list.
QVariantMap QRV_Framework_Phonebook_ChangePCEntry(const QVariantMap& old, const QVariantMap& data) {
    const QRV_Framework_StorageRef node = QRV_Framework_Phonebook_SpecialPhonebooks()->GetNode(
        QRV_Framework_Phonebook_LocalPC, true, std::nullopt, false);
    QVariantMap books = node->objectForKey(QRV_Framework_Phonebook_Key).toMap();
    QVariantMap book = books.value(QRV_Framework_Phonebook_LocalPC).toMap();
    if (book.isEmpty())
        book = {{QRV_Phonebook_ID_Key, QRV_Framework_Phonebook_LocalPC},
                {QRV_Phonebook_Source_Key, QRV_Framework_Phonebook_LocalPC}};
    QVariantList entries = book.value(QRV_Phonebook_Entries_Key).toList();
    // Unlike a modem change, nothing missing is filled in from the old entry. Source and index are
    // overwritten, whatever the caller passed.
    const auto fresh = [&](qsizetype index) {
        QVariantMap entry = data;
        entry.insert(QRV_Phonebook_Source_Key, QRV_Framework_Phonebook_LocalPC);
        entry.insert(QRV_Phonebook_Index_Key, qint64(index));
        return entry;
    };
    if (!data.isEmpty()) {
        const QString number = PC::numberOf(data);
        if (!QRV_Framework_Phonebook_IsValidNumber(number))
            return PC::outcome(false,
                               QStringLiteral("The number may hold only digits, * # p w and a leading +."));
    }
    if (!old.isEmpty()) {
        const qint64 index = QRV::toInt64(old.value(QRV_Phonebook_Index_Key), -1);
        // The whole entry must be equal, not just name and number. This also catches an index that
        // went stale because an earlier deletion moved the entries up.
        if (index < 0 || index >= entries.size() || !QRV::equal(entries.at(index), old))
            return PC::outcome(false, QStringLiteral("The entry was changed meanwhile."));
        if (!data.isEmpty()) {
            entries[index] = fresh(index);
        } else {
            entries.removeAt(index);
            // Closes the gap in the numbering: after deleting index 1 of four entries, those at 2
            // and 3 become 1 and 2.
            for (qsizetype i = index; i < entries.size(); ++i) {
                QVariantMap entry = entries.at(i).toMap();
                entry.insert(QRV_Phonebook_Index_Key, qint64(i));
                entries[i] = entry;
            }
        }
    } else if (!data.isEmpty()) {
        entries.append(fresh(entries.size()));
    } else {
        return PC::outcome(false, QStringLiteral("Nothing to change."));
    }
    book.insert(QRV_Phonebook_Entries_Key, entries);
    books.insert(QRV_Framework_Phonebook_LocalPC, book);
    // The merged phonebook subscribes to these nodes, so setting the value is also what gets the
    // book saved to its file.
    node->setObject(books, QRV_Framework_Phonebook_Key);
    return PC::outcome(true);
}

// Each branch only fills in the result, and the single reply at the end serves refusals and
// successes alike.
void QRV_Framework_Phonebook::ExecuteChangeEntry(const QRV_Framework_CommandPackageRef& package,
                                                 const QVariantMap& command) {
    QRV_Log(QRV_Log_Calls, "ChangeEntry %@", command);
    const QVariantMap entry = command.value(QStringLiteral("Entry")).toMap();
    const QVariantMap data = command.value(QStringLiteral("Data")).toMap();
    // The presence of the entry decides, not its content: an entry must name its own source, and a
    // source passed beside it is ignored.
    const QString source = command.contains(QStringLiteral("Entry"))
                               ? entry.value(QRV_Phonebook_Source_Key).toString()
                               : command.value(QStringLiteral("Source")).toString();
    QVariantMap result;
    if (source.isEmpty() || (entry.isEmpty() && data.isEmpty())) {
        result = PC::outcome(false, QStringLiteral("Nothing to change."));
    } else if (source == QRV_Framework_Phonebook_LocalPC) {
        result = QRV_Framework_Phonebook_ChangePCEntry(entry, data);
    } else if (!GlobalPhonebook) {
        result = PC::outcome(false, QStringLiteral("The phonebook is not available."));
    } else {
        const QVariantMap info = GlobalPhonebook->GetInfoForSource(source);
        const QRV_Framework_StorageRef modem = FindModemForSource(info);
        if (!modem) {
            result =
                PC::outcome(false, QStringLiteral("The SIM or modem of this phonebook is not plugged in."));
        } else {
            // The AT functions work on the thread's current modem, so it is set for just the
            // length of this call.
            QRV_Framework_ScopedModem current(modem);
            result = QRV_Framework_Phonebook_ChangeModemEntry(entry, data, info);
        }
    }
    QRV_Framework_Thread_SendReply(result, package);
}
