#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include "store/records/message.h"

namespace zelvora::store {

// Upserts the messages that have an id with one prepared statement, inside
// the caller's transaction; messages without an id are skipped. A stored row
// keeps voice_listened and is_deleted, so history and sync answers never undo
// a played mark or the user's deletion.
void writeMessageRows(QSqlDatabase& db, const QList<Message>& messages);

// The columns a message is read from, in the order readMessage takes them.
const QString& messageColumns();
// The message of the current row of a query that selected messageColumns()
// first.
Message readMessage(const QSqlQuery& query);
QList<Message> readMessages(QSqlQuery& query);

// The preview text shown in place of a recalled message's content.
const QString& recalledPreview();

}  // namespace zelvora::store
