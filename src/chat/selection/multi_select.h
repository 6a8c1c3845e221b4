#pragma once

#include <QList>
#include <QString>
#include <functional>

#include "chat/selection/selection_set.h"
#include "store/records/message.h"

class QWidget;

namespace zelvora::chat {

// The most messages one selection holds.
constexpr int kMaxSelectedMessages = 100;

// The chat page's multi-select fields, which the page owns: the functions
// below change them and then ask the page to show the change.
struct MultiSelectFields {
    bool* multiSelectMode = nullptr;
    SelectionSet* selectedIds = nullptr;
    int* selectionVersion = nullptr;
    // Rebuilds what shows the selection (header, rows, bottom bar).
    std::function<void()> rebuild;
};

// Multi-select on with exactly `messageId` selected.
void startMultiSelect(MultiSelectFields& fields, const QString& messageId);
// Adds or removes `messageId`. A 101st is refused with a toast over
// `toastContext`; false then, true when the selection changed.
bool toggleMessageSelection(MultiSelectFields& fields, const QString& messageId,
                            QWidget* toastContext);
// Multi-select off; the shared set is emptied in place.
void exitMultiSelect(MultiSelectFields& fields);

// Whether a record is the one selected as `id`: its id, or the client id it
// had while it was unconfirmed (a record selected before the server's
// answer keeps being found after it).
[[nodiscard]] bool isSelectedAs(const store::Message& record, const QString& id);
// The selected records of `messages`, oldest first by sequence number (the
// unconfirmed ones last); selected ids no longer in the list are skipped.
[[nodiscard]] QList<store::Message> selectedMessages(const QList<store::Message>& messages,
                                                     const SelectionSet& selectedIds);

}  // namespace zelvora::chat
