#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace zelvora::chat {

// The ids of the selected messages in the order they were selected, with a
// set beside them for the views' lookups. One object is shared by the chat
// page, its rows and the multi-select bar: clearing it clears it for all.
class SelectionSet {
public:
    [[nodiscard]] bool contains(const QString& id) const { return set_.contains(id); }
    [[nodiscard]] int size() const { return int(order_.size()); }
    [[nodiscard]] bool isEmpty() const { return order_.isEmpty(); }
    // Selection order.
    [[nodiscard]] const QStringList& ids() const { return order_; }
    [[nodiscard]] const QSet<QString>& set() const { return set_; }

    bool insert(const QString& id) {
        if (set_.contains(id)) return false;
        set_.insert(id);
        order_.append(id);
        return true;
    }
    bool remove(const QString& id) {
        if (!set_.remove(id)) return false;
        order_.removeOne(id);
        return true;
    }
    void clear() {
        set_.clear();
        order_.clear();
    }

private:
    QSet<QString> set_;
    QStringList order_;
};

}  // namespace zelvora::chat
