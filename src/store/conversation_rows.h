#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QVariantList>
#include <QVariantMap>

namespace zelvora::store {

// Reads the stored rows of the given server conversations and writes the
// merged rows, all inside one transaction: a write to the same row that was
// queued before (an unread clear) is never overwritten by values computed
// from an older read. Columns the record does not carry keep their stored
// values.
void upsertConversationRows(QSqlDatabase& db, const QVariantList& items);

// The conversation list with the preview computed from stored messages.
QList<QVariantMap> queryConversationList(QSqlDatabase& db);

// Every column of the conversations table, in table order.
const QStringList& conversationColumns();

}  // namespace zelvora::store
