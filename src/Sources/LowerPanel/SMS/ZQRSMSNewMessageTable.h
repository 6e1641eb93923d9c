// The new-message table: which conversations hold messages the user has not yet looked at in the
// conversation list. It is kept as "ZQR SMS New Message Table" of the SMS store's node "/SMS" (thread key
// -> {message ID: YES, ..., "ZQR SMS New Message Indicator": YES while something is new}) and saved with
// the messages in the user file "SMS".
//
// The conversation list feeds it one pass at a time: every message it shows (ZQRSMS_AddNewMessage), then
// ZQRSMS_AddMessagesComplete. A message the table has not met before marks its conversation new; IDs the
// pass did not meet again (deleted messages) leave the table. A pass over some messages only (those just
// stored) ends with ZQRSMS_AddSomeMessagesComplete, which keeps the IDs it did not meet. Selecting a
// conversation clears its mark (ZQRSMS_ResetNewMessage), stored at once.
//
// Main thread only.
#pragma once

#include <QtCore/QString>

inline const QString ZQRSMS_NewMessageTable_Key = QStringLiteral("ZQR SMS New Message Table");
inline const QString ZQRSMS_NewMessageIndicator_Key = QStringLiteral("ZQR SMS New Message Indicator");

void ZQRSMS_AddNewMessage(const QString& messageID, const QString& threadKey);
void ZQRSMS_AddMessagesComplete();
void ZQRSMS_AddSomeMessagesComplete();
// The conversation's mark; NO without an entry (also before the first pass).
bool ZQRSMS_CheckNewMessage(const QString& threadKey);
void ZQRSMS_ResetNewMessage(const QString& threadKey);

// Tests: forgets the table in memory (the stored element stays), as a new start of the program would.
void _ZQRSMS_NewMessageTable_Reset();
