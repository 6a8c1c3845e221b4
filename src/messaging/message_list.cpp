#include "messaging/message_list.h"

#include <QHash>
#include <QSet>
#include <algorithm>

#include "messaging/message_order.h"
#include "messaging/message_record.h"
#include "platform/log.h"

namespace zelvora::messaging {
namespace {

const QString kTag = QStringLiteral("[GHOST]");

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString clientIdText(const store::Message& r) {
    return r.clientMessageId ? *r.clientMessageId : QStringLiteral("null");
}

// A client message id that can name a record: an empty one names nothing.
QString matchableClientId(const store::Message& r) {
    return r.clientMessageId ? *r.clientMessageId : QString();
}

// An id as a key of the merge's index: a view of a record's text (the
// records outlive the index), hashed with a cheap hash fit for short ids.
struct IdKey {
    QStringView text;
    friend bool operator==(IdKey a, IdKey b) noexcept { return a.text == b.text; }
};

size_t qHash(IdKey key, size_t seed) noexcept {
    quint64 h = 1469598103934665603ULL ^ seed;  // FNV-1a
    for (const QChar c : key.text) {
        h ^= c.unicode();
        h *= 1099511628211ULL;
    }
    return size_t(h);
}

// Where the records of one merge are: the list as it was, followed by the
// records the merge adds (the order the merge's rules speak of), and what the
// merge has seen: every id and confirmed sequence number of the list as it
// was and of the records it took in, including those a later record replaced.
//
// A large batch indexes the first position of each id, client message id and
// sequence number; an entry can go stale when its record is replaced, so a
// lookup checks the record and rescans past it. Keys are never dropped, so
// the indexes double as the sets of what was seen. A batch of a few records
// (a pushed message, an acknowledgement) scans instead: building the indexes
// of a long list would cost more than the scans.
class MergeIndex {
public:
    MergeIndex(QList<store::Message>& base, QList<store::Message>& added, int batchSize,
               bool indexed)
        : base_(base), added_(added), indexed_(indexed) {
        if (!indexed_) return;
        const int n = int(base.size());
        byId_.reserve(n + batchSize);
        bySeq_.reserve(n + batchSize);
        for (int i = 0; i < n; ++i) note(i, base.at(i));
    }

    store::Message& at(int i) {
        return i < int(base_.size()) ? base_[i] : added_[i - base_.size()];
    }
    int size() const { return int(base_.size() + added_.size()); }

    bool seenId(const QString& id) {
        if (indexed_) return byId_.contains(IdKey{id});
        return scan([&](const store::Message& r) { return r.id == id; }) >= 0 ||
               replacedIds_.contains(id);
    }
    bool seenSeq(qint64 seq) {
        if (indexed_) return bySeq_.contains(seq);
        return scan([&](const store::Message& r) { return r.seqId == seq; }) >= 0 ||
               replacedSeqs_.contains(seq);
    }

    // The first record whose id or client message id is `c`.
    int firstByIdOrClientId(const QString& c) {
        if (!indexed_)
            return scan([&](const store::Message& r) {
                return r.id == c || (r.clientMessageId && *r.clientMessageId == c);
            });
        const int a = first(byId_, IdKey{c}, [&](const store::Message& r) { return r.id == c; });
        const int b = first(byClientId_, IdKey{c},
                            [&](const store::Message& r) { return matchableClientId(r) == c; });
        if (a < 0) return b;
        if (b < 0) return a;
        return qMin(a, b);
    }
    int firstBySeq(qint64 seq) {
        const auto match = [&](const store::Message& r) { return r.seqId == seq; };
        return indexed_ ? first(bySeq_, seq, match) : scan(match);
    }

    void put(int i, store::Message record) {
        if (indexed_) {
            // The index keeps viewing the replaced record's texts.
            replaced_.append(std::move(at(i)));
        } else {
            replacedIds_.append(at(i).id);
            replacedSeqs_.append(at(i).seqId);
        }
        at(i) = std::move(record);
        if (indexed_) note(i, at(i));
    }
    void append(store::Message record) {
        added_.append(std::move(record));
        if (indexed_) note(size() - 1, added_.last());
    }

private:
    template <typename Match>
    int scan(Match match) {
        for (int i = 0; i < size(); ++i)
            if (match(at(i))) return i;
        return -1;
    }
    template <typename Key>
    static void keep(QHash<Key, int>& index, const Key& key, int i) {
        auto it = index.find(key);
        if (it == index.end())
            index.insert(key, i);
        else if (*it < 0 || i < *it)
            *it = i;
    }
    void note(int i, const store::Message& r) {
        keep(byId_, IdKey{r.id}, i);
        keep(bySeq_, r.seqId, i);
        if (r.clientMessageId && !r.clientMessageId->isEmpty())
            keep(byClientId_, IdKey{*r.clientMessageId}, i);
    }
    template <typename Key, typename Match>
    int first(QHash<Key, int>& index, const Key& key, Match match) {
        const auto it = index.find(key);
        if (it == index.end() || *it < 0) return -1;
        if (match(at(*it))) return *it;
        // The record there was replaced: the next one that matches, if any.
        for (int i = *it + 1; i < size(); ++i) {
            if (match(at(i))) {
                *it = i;
                return i;
            }
        }
        *it = -1;  // still seen, no longer anywhere
        return -1;
    }

    QList<store::Message>& base_;
    QList<store::Message>& added_;
    const bool indexed_;
    QHash<IdKey, int> byId_;
    QHash<IdKey, int> byClientId_;
    QHash<qint64, int> bySeq_;
    QList<store::Message> replaced_;
    QStringList replacedIds_;
    QList<qint64> replacedSeqs_;
};

}  // namespace

int MessageList::indexedMergeFrom_ = 8;

MessageList::MergeResult MessageList::merge(QList<store::Message> incoming) {
    MergeResult result;
    const bool trace = debugLoggingEnabled();
    const int base = size();
    QList<store::Message> added;
    QSet<int> replaced;
    {
        MergeIndex index(records_, added, int(incoming.size()),
                         incoming.size() >= indexedMergeFrom_);
        for (store::Message& r : incoming) {
            const bool pending = isPending(r);
            const QString c = matchableClientId(r);
            if (!c.isEmpty()) {
                const int i = index.firstByIdOrClientId(c);
                if (i >= 0) {
                    if (trace)
                        debugLine(kTag,
                                  QStringLiteral("merge REPLACE idx=%1, id=%2, clientMsgId=%3, "
                                                 "pending=%4, oldId=%5")
                                      .arg(i)
                                      .arg(r.id, c, boolText(pending), index.at(i).id));
                    if (i < base) replaced.insert(i);
                    index.put(i, std::move(r));
                    ++result.replaced;
                    continue;
                }
            }
            if (index.seenId(r.id)) {
                if (trace)
                    debugLine(kTag, QStringLiteral("merge SKIP_DUP id=%1, clientMsgId=%2")
                                        .arg(r.id, clientIdText(r)));
                ++result.dropped;
                continue;
            }
            if (pending || !index.seenSeq(r.seqId)) {
                if (trace)
                    debugLine(kTag, QStringLiteral("merge ADD id=%1, clientMsgId=%2, pending=%3, "
                                                   "contentType=%4")
                                        .arg(r.id, clientIdText(r), boolText(pending))
                                        .arg(r.contentType));
                index.append(std::move(r));
                ++result.added;
                continue;
            }
            const int i = index.firstBySeq(r.seqId);
            if (i < 0) {
                // The number was in the list once and is gone: nothing to replace.
                ++result.dropped;
                continue;
            }
            if (trace)
                debugLine(kTag, QStringLiteral("merge REPLACE_SEQ seq=%1, id=%2, oldId=%3")
                                    .arg(r.seqId)
                                    .arg(r.id, index.at(i).id));
            if (i < base) replaced.insert(i);
            index.put(i, std::move(r));
            ++result.replaced;
        }
    }
    if (trace) debugLine(kTag, QStringLiteral("merge DONE total=%1").arg(base + added.size()));
    QList<int> dirty(replaced.begin(), replaced.end());
    std::sort(dirty.begin(), dirty.end());
    if (observer_)
        for (int row : std::as_const(dirty)) observer_->changed(row);
    recomputeMax();
    for (const store::Message& r : std::as_const(added))
        if (r.seqId != kPlaceholderSeqId && r.seqId > maxConfirmed_) maxConfirmed_ = r.seqId;
    place(std::move(dirty), std::move(added));
    return result;
}

QStringList MessageList::removeGhosts(bool logEach) {
    QSet<QString> confirmed;
    for (const store::Message& r : std::as_const(records_)) {
        const QString c = matchableClientId(r);
        if (!isPending(r) && !c.isEmpty()) confirmed.insert(c);
    }
    QStringList removed;
    if (confirmed.isEmpty()) return removed;
    const bool trace = logEach && debugLoggingEnabled();
    removeIf([&](const store::Message& r) {
        if (!isPending(r)) return false;
        const QString c = matchableClientId(r);
        if (c.isEmpty() || !confirmed.contains(c)) return false;
        if (trace)
            debugLine(kTag,
                      QStringLiteral("cleanup GHOST removed id=%1, clientMsgId=%2").arg(r.id, c));
        removed.append(c);
        return true;
    });
    if (logEach && !removed.isEmpty() && debugLoggingEnabled()) {
        const auto left = std::count_if(records_.cbegin(), records_.cend(),
                                        [](const store::Message& r) { return isPending(r); });
        debugLine(kTag, QStringLiteral("cleanup removed %1 ghost(s), remaining pending=%2")
                            .arg(removed.size())
                            .arg(left));
    }
    return removed;
}

int MessageList::indexOfClientMessageId(const QString& clientMessageId) const {
    for (int i = 0; i < size(); ++i)
        if (records_.at(i).clientMessageId == clientMessageId) return i;
    return -1;
}

int MessageList::indexOfId(const QString& id) const {
    for (int i = 0; i < size(); ++i)
        if (records_.at(i).id == id) return i;
    return -1;
}

int MessageList::indexOfFirstPending(bool unfailedOnly) const {
    for (int i = 0; i < size(); ++i) {
        const store::Message& r = records_.at(i);
        if (isPending(r) && !(unfailedOnly && isFailed(r))) return i;
    }
    return -1;
}

void MessageList::replaceAt(int index, store::Message record) {
    records_[index] = std::move(record);
    if (observer_) observer_->changed(index);
    recomputeMax();
    place({index}, {});
}

void MessageList::updateAt(int index, store::Message record) {
    records_[index] = std::move(record);
    if (observer_) observer_->changed(index);
}

int MessageList::removeIf(const std::function<bool(const store::Message&)>& remove) {
    int count = 0;
    // From the end, so that the rows still to look at keep their indexes;
    // each record is asked once.
    for (int i = size() - 1; i >= 0;) {
        if (!remove(records_.at(i))) {
            --i;
            continue;
        }
        int first = i;
        bool keptAbove = false;
        while (first > 0) {
            if (!remove(records_.at(first - 1))) {
                keptAbove = true;
                break;
            }
            --first;
        }
        if (observer_) observer_->beginRemove(first, i);
        records_.remove(first, i - first + 1);
        if (observer_) observer_->endRemove();
        count += i - first + 1;
        i = first - (keptAbove ? 2 : 1);
    }
    return count;
}

void MessageList::clear() {
    if (records_.isEmpty()) return;
    if (observer_) observer_->beginRemove(0, size() - 1);
    records_.clear();
    if (observer_) observer_->endRemove();
}

void MessageList::resort() {
    recomputeMax();
    place({}, {});
}

void MessageList::recomputeMax() {
    qint64 max = 0;
    for (const store::Message& r : std::as_const(records_))
        if (r.seqId != kPlaceholderSeqId && r.seqId > max) max = r.seqId;
    maxConfirmed_ = max;
}

void MessageList::place(QList<int> dirty, QList<store::Message> added) {
    const qint64 max = maxConfirmed_;
    const auto before = [max](const store::Message& a, const store::Message& b) {
        return compareMessages(a, b, max) < 0;
    };
    // A failed record that does not say where it failed is placed by the
    // list's maximum, which may just have changed.
    for (int i = 0; i < size(); ++i)
        if (placedByListMaximum(records_.at(i)) && !dirty.contains(i)) dirty.append(i);
    std::sort(dirty.begin(), dirty.end());
    // One changed record still between its neighbours stays where it is.
    if (dirty.size() == 1) {
        const int i = dirty.first();
        const bool afterPrevious = i == 0 || !before(records_.at(i), records_.at(i - 1));
        const bool beforeNext = i + 1 >= size() || !before(records_.at(i + 1), records_.at(i));
        if (afterPrevious && beforeNext) dirty.clear();
    }

    if (!dirty.isEmpty()) {
        // Every other record keeps its relative order, which is right: each
        // dirty one goes straight after the record that precedes it in the
        // final order, taken in that order.
        QList<int> rows(size());  // row identity by original index, as rows move
        for (int i = 0; i < size(); ++i) rows[i] = i;
        QList<int> order;  // the final order of all rows, by original index
        order.reserve(size());
        QList<int> sortedDirty = dirty;
        std::stable_sort(sortedDirty.begin(), sortedDirty.end(),
                         [&](int a, int b) { return before(records_.at(a), records_.at(b)); });
        int d = 0;
        for (int i = 0; i < size(); ++i) {
            if (std::binary_search(dirty.cbegin(), dirty.cend(), i)) continue;
            while (d < sortedDirty.size() && before(records_.at(sortedDirty[d]), records_.at(i)))
                order.append(sortedDirty[d++]);
            order.append(i);
        }
        while (d < sortedDirty.size()) order.append(sortedDirty[d++]);

        for (int k = 0; k < order.size(); ++k) {
            const int row = order[k];
            if (!std::binary_search(dirty.cbegin(), dirty.cend(), row)) continue;
            const int from = int(rows.indexOf(row));
            int to = k == 0 ? 0 : int(rows.indexOf(order[k - 1])) + 1;
            if (from < to) --to;
            if (from == to) continue;
            moveRow(from, to);
            rows.move(from, to);
        }
    }

    if (added.isEmpty()) return;
    // Pages come in order, newest first, as often as not.
    if (!std::is_sorted(added.cbegin(), added.cend(), before))
        std::stable_sort(added.begin(), added.end(), before);
    int next = 0;
    int at = 0;
    while (next < added.size()) {
        // The first existing record the next new one goes before (ties keep
        // the existing record first).
        const auto pos = std::upper_bound(
            records_.cbegin() + at, records_.cend(), added.at(next),
            [&](const store::Message& value, const store::Message& r) { return before(value, r); });
        at = int(pos - records_.cbegin());
        int end = int(added.size());
        if (at < size()) {
            const store::Message& limit = records_.at(at);
            end = next;
            while (end < added.size() && before(added.at(end), limit)) ++end;
        }
        QList<store::Message> block;
        if (next == 0 && end == added.size()) {
            block = std::move(added);
        } else {
            block.reserve(end - next);
            for (int k = next; k < end; ++k) block.append(std::move(added[k]));
        }
        const int count = end - next;
        next = end;
        insertBlock(at, std::move(block));
        at += count;
    }
}

void MessageList::insertBlock(int at, QList<store::Message> block) {
    if (block.isEmpty()) return;
    const int count = int(block.size());
    if (observer_) observer_->beginInsert(at, at + count - 1);
    if (at == size()) {
        records_.append(std::move(block));
    } else if (count == 1) {
        records_.insert(at, std::move(block.first()));
    } else {
        QList<store::Message> merged;
        merged.reserve(records_.size() + count);
        for (int i = 0; i < at; ++i) merged.append(std::move(records_[i]));
        for (store::Message& r : block) merged.append(std::move(r));
        for (int i = at; i < size(); ++i) merged.append(std::move(records_[i]));
        records_ = std::move(merged);
    }
    if (observer_) observer_->endInsert();
}

void MessageList::moveRow(int from, int to) {
    if (observer_) observer_->beginMove(from, to);
    records_.move(from, to);
    if (observer_) observer_->endMove();
}

}  // namespace zelvora::messaging
