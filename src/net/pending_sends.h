#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <list>
#include <utility>

namespace zelvora {

// Chat frames sent and not yet answered, by client message id, in the order
// they were first put in: a resend after authentication goes out in send
// order, so the server stores a conversation's messages as they were typed.
// Replacing a frame keeps its place.
class PendingSends {
public:
    using Entry = std::pair<QString, QJsonObject>;

    [[nodiscard]] bool isEmpty() const { return index_.isEmpty(); }
    [[nodiscard]] int size() const { return int(index_.size()); }
    [[nodiscard]] bool contains(const QString& id) const { return index_.contains(id); }
    [[nodiscard]] QJsonObject value(const QString& id) const {
        const auto it = index_.constFind(id);
        return it == index_.constEnd() ? QJsonObject() : (*it)->second;
    }
    // Ids in order.
    [[nodiscard]] QStringList keys() const {
        QStringList out;
        out.reserve(size());
        for (const Entry& e : entries_) out.append(e.first);
        return out;
    }
    [[nodiscard]] const std::list<Entry>& entries() const { return entries_; }

    void insert(const QString& id, QJsonObject frame) {
        const auto it = index_.constFind(id);
        if (it != index_.constEnd()) {
            (*it)->second = std::move(frame);
            return;
        }
        entries_.emplace_back(id, std::move(frame));
        index_.insert(id, std::prev(entries_.end()));
    }
    bool remove(const QString& id) {
        const auto it = index_.constFind(id);
        if (it == index_.constEnd()) return false;
        entries_.erase(*it);
        index_.erase(it);
        return true;
    }
    void clear() {
        entries_.clear();
        index_.clear();
    }

private:
    std::list<Entry> entries_;
    QHash<QString, std::list<Entry>::iterator> index_;
};

}  // namespace zelvora
