#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <optional>

#include "store/records/conversation.h"

namespace zelvora::store {

// Reads the stored rows of the given conversations and writes the merged
// rows, all inside one transaction: a write to the same row that was queued
// before (an unread clear) is never overwritten by values computed from an
// older read. Fields the record does not carry keep their stored values;
// records without an id are skipped.
void upsertConversationRows(QSqlDatabase& db, const QList<Conversation>& items);

// Writes exactly the fields `values` carries to the row of values.id; false
// when it carries none (nothing is run then).
bool updateConversationRow(QSqlDatabase& db, const Conversation& values);

// Columns a conversation is read from, in the order readConversation takes
// them, each prefixed with `table` ("c." for "c.id", ...) when given.
QString conversationColumns(const QString& table = {});
// The conversation of the current row of a query that selected
// conversationColumns() first; every field is carried.
Conversation readConversation(const QSqlQuery& query);
QList<Conversation> readConversations(QSqlQuery& query);

// The conversation list with the preview computed from stored messages.
QList<Conversation> queryConversationList(QSqlDatabase& db);
// The newest kept message of one conversation other than `skipMessageId`,
// computed as the list query computes it; nullopt when there is none.
std::optional<LastMessagePreview> queryLastMessagePreview(QSqlDatabase& db,
                                                          const QString& conversationId,
                                                          const QString& skipMessageId);

}  // namespace zelvora::store
