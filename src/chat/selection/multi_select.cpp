/*
 * Maps the selected ids back to the chat's current records and puts those in sending order,
 * matching a record by its id or its client id so that a selection survives the server's
 * confirmation.
 */
#include "chat/selection/multi_select.h"

#include <QSet>
#include <algorithm>

namespace zelvora::chat {

bool isSelectedAs(const store::Message& record, const QString& id) {
    return record.id == id || (record.clientMessageId && *record.clientMessageId == id);
}

QList<store::Message> selectedMessages(const QList<store::Message>& messages,
                                       const QStringList& selectedIds) {
    QList<store::Message> out;
    if (selectedIds.isEmpty()) return out;
    // The order of selection is dropped here. A record is appended once even if both of its ids
    // were selected.
    const QSet<QString> ids(selectedIds.cbegin(), selectedIds.cend());
    // Walked backwards, records that share the placeholder sequence number
    // stay oldest first.
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        const store::Message& m = *it;
        if (ids.contains(m.id) || (m.clientMessageId && ids.contains(*m.clientMessageId)))
            out.append(m);
    }
    // The sort must be stable, or records with equal seqId would lose the order the backward walk
    // gave them.
    std::stable_sort(out.begin(), out.end(), [](const store::Message& a, const store::Message& b) {
        return a.seqId < b.seqId;
    });
    return out;
}

}  // namespace zelvora::chat
