#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "store/records/message.h"

namespace zelvora::chat {

// The chat page's multi-select as the bar and its actions see it: the page
// owns the selection; they read it and end multi-select through these.
struct SelectionAccess {
    // The selected ids in the order they were selected.
    std::function<QStringList()> selectedIds;
    // Multi-select off, the selection emptied.
    std::function<void()> exitMultiSelect;
};

// Whether a record is the one selected as `id`: its id, or the client id it
// had while it was unconfirmed (a record selected before the server's
// answer keeps being found after it).
[[nodiscard]] bool isSelectedAs(const store::Message& record, const QString& id);
// The selected records of `messages` (newest first, as the chat keeps them),
// oldest first by sequence number, the unconfirmed ones last; selected ids
// no longer in the list are skipped.
[[nodiscard]] QList<store::Message> selectedMessages(const QList<store::Message>& messages,
                                                     const QStringList& selectedIds);

}  // namespace zelvora::chat
