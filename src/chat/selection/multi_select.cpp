#include "chat/selection/multi_select.h"

#include <QHash>
#include <algorithm>

#include "ui/toast.h"

namespace zelvora::chat {

namespace {
void changed(MultiSelectFields& f) {
    if (f.selectionVersion) ++*f.selectionVersion;
    if (f.rebuild) f.rebuild();
}
}  // namespace

void startMultiSelect(MultiSelectFields& f, const QString& messageId) {
    *f.multiSelectMode = true;
    f.selectedIds->clear();
    f.selectedIds->insert(messageId);
    changed(f);
}

bool toggleMessageSelection(MultiSelectFields& f, const QString& messageId, QWidget* toastContext) {
    if (f.selectedIds->contains(messageId)) {
        f.selectedIds->remove(messageId);
    } else if (f.selectedIds->size() >= kMaxSelectedMessages) {
        showToast(toastContext, QStringLiteral("最多选择 100 条消息"), ui::AppToastType::info);
        return false;
    } else {
        f.selectedIds->insert(messageId);
    }
    changed(f);
    return true;
}

void exitMultiSelect(MultiSelectFields& f) {
    *f.multiSelectMode = false;
    f.selectedIds->clear();
    changed(f);
}

bool isSelectedAs(const store::Message& record, const QString& id) {
    return record.id == id || (record.clientMessageId && *record.clientMessageId == id);
}

QList<store::Message> selectedMessages(const QList<store::Message>& messages,
                                       const SelectionSet& selectedIds) {
    QList<store::Message> out;
    if (selectedIds.isEmpty()) return out;
    // The list is newest first: walked backwards, records that share the
    // placeholder sequence number stay oldest first.
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        const store::Message& m = *it;
        if (selectedIds.contains(m.id) ||
            (m.clientMessageId && selectedIds.contains(*m.clientMessageId)))
            out.append(m);
    }
    std::stable_sort(out.begin(), out.end(), [](const store::Message& a, const store::Message& b) {
        return a.seqId < b.seqId;
    });
    return out;
}

}  // namespace zelvora::chat
