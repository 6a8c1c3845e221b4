#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

namespace zelvora::store {

// The ten written columns of a message map (camelCase or snake_case keys);
// nullopt when the id is empty.
std::optional<QVariantList> messageRowFromJson(const QVariantMap& message);

// Upserts the rows of `messages` with one prepared statement, inside the
// caller's transaction. A stored row keeps voice_listened and is_deleted, so
// history and sync answers never undo a played mark or the user's deletion.
void writeMessageRows(QSqlDatabase& db, const QVariantList& messages);

// The preview text shown in place of a recalled message's content.
const QString& recalledPreview();

}  // namespace zelvora::store
