/*
 * Holds the conversation rows and brings each new list into them as removals, moves, insertions
 * and content changes instead of a reset, so that views keep their place and persistent indexes
 * follow rows that stay. refresh() does these steps in a fixed order, each relying on the one
 * before. The load-more footer is not in rows_; it is one extra row after them while footer_ is
 * set. Selection is kept as a conversation id, so it survives reordering.
 */
#include "conversations/conversation_list_model.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <vector>

#include "conversations/row_facts.h"
#include "platform/clock.h"
#include "render/content_type.h"
#include "render/meeting_state.h"
#include "render/record_fields.h"

namespace zelvora::conversations {

ConversationListModel::ConversationListModel(QObject* parent) : QAbstractListModel(parent) {
    // A function rather than a value, so data() reads the time anew whenever a row's text is asked
    // for.
    now_ = [] { return Clock::current().nowMs(); };
    // Queued: the rows are asked once the notifier has finished marking.
    connect(&render::EndedMeetingFeed::instance(), &render::EndedMeetingFeed::meetingEnded, this,
            &ConversationListModel::showMeetingEnded, Qt::QueuedConnection);
}

void ConversationListModel::showMeetingEnded(const QString& meetingId) {
    if (meetingId.isEmpty()) return;
    for (int i = 0; i < rows_.size(); ++i) {
        const ChatRow& row = rows_[i];
        if (row.lastMessageContentType.value_or(0) != render::ContentType::meeting ||
            !row.lastMessageContent)
            continue;
        const std::optional<QJsonObject> card = render::parseObject(*row.lastMessageContent);
        if (!card || render::textForm(card->value(QLatin1String("meetingId"))) != meetingId)
            continue;
        Q_EMIT dataChanged(index(i), index(i), {Qt::DisplayRole, Qt::AccessibleTextRole});
    }
}

int ConversationListModel::indexOfId(const QString& id) const {
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_[i].id == id) return i;
    return -1;
}

namespace {

// Which entries of `pos` make one longest strictly increasing run: the rows
// already in their relative order, which need not move.
std::vector<bool> longestRising(const QList<int>& pos) {
    std::vector<qsizetype> tails;  // index into pos of the smallest tail of each length
    std::vector<qsizetype> before(size_t(pos.size()), -1);
    for (qsizetype k = 0; k < pos.size(); ++k) {
        // For pos {2, 0, 1, 3} the 0 replaces the 2 as the best run of length one, then 1 and 3
        // extend it. The chain 3, 1, 0 is walked back below, so only the first entry has to move.
        const auto at = std::lower_bound(tails.begin(), tails.end(), pos[k],
                                         [&](qsizetype t, int value) { return pos[t] < value; });
        if (at != tails.begin()) before[size_t(k)] = *(at - 1);
        if (at == tails.end())
            tails.push_back(k);
        else
            *at = k;
    }
    std::vector<bool> stays(size_t(pos.size()), false);
    for (qsizetype k = tails.empty() ? -1 : tails.back(); k >= 0; k = before[size_t(k)])
        stays[size_t(k)] = true;
    return stays;
}

// One row per id, in the first place it appears; `given` itself when no id repeats.
const QList<ChatRow>& uniqueRows(const QList<ChatRow>& given, QList<ChatRow>& storage) {
    // The result refers to either given or storage, so both must outlive it. For ids a, b, a, c
    // the first loop stops at index 2, storage starts as a, b and then gains c; the first copy of
    // a wins.
    QSet<QString> seen;
    seen.reserve(given.size());
    qsizetype firstRepeat = -1;
    for (qsizetype i = 0; i < given.size() && firstRepeat < 0; ++i) {
        if (seen.contains(given[i].id))
            firstRepeat = i;
        else
            seen.insert(given[i].id);
    }
    if (firstRepeat < 0) return given;
    storage = given.first(firstRepeat);
    for (qsizetype i = firstRepeat + 1; i < given.size(); ++i) {
        if (seen.contains(given[i].id)) continue;
        seen.insert(given[i].id);
        storage.append(given[i]);
    }
    return storage;
}

}  // namespace

void ConversationListModel::refresh(const QList<ChatRow>& given, bool hasMore) {
    last_ = {};
    // A repeated id would leave the view two rows for one conversation.
    QList<ChatRow> unique;
    const QList<ChatRow>& next = uniqueRows(given, unique);
    QSet<QString> nextIds;
    nextIds.reserve(next.size());
    for (const ChatRow& r : next) nextIds.insert(r.id);

    // Rows that went (and any repeat of an id shown above), bottom up, in runs.
    QHash<QString, int> firstShown;
    firstShown.reserve(rows_.size());
    // Walking downwards lets a lower index overwrite a higher one, leaving the first place of each
    // id.
    for (int i = int(rows_.size()) - 1; i >= 0; --i) firstShown.insert(rows_[i].id, i);
    const auto goes = [&](int i) {
        return !nextIds.contains(rows_[i].id) || firstShown.value(rows_[i].id) != i;
    };
    // Going bottom up keeps the indexes still to be visited, and those in firstShown, valid after
    // each removal. If rows 2, 3 and 4 go, the views get one removal of 2 to 4.
    for (int i = int(rows_.size()) - 1; i >= 0; --i) {
        if (!goes(i)) continue;
        const int last = i;
        while (i > 0 && goes(i - 1)) --i;
        beginRemoveRows({}, i, last);
        rows_.remove(i, last - i + 1);
        endRemoveRows();
        last_.removed += last - i + 1;
    }

    // The rows that stay, into their new order: those of one longest run
    // already in order stay put, every other row moves once, to just after
    // the row that precedes it in the new order.
    QHash<QString, int> kept;
    // Taken after the removals, so the positions are current. The insertion step also uses it to
    // tell new rows from kept ones.
    kept.reserve(rows_.size());
    for (int i = 0; i < rows_.size(); ++i) kept.insert(rows_[i].id, i);
    QStringList target;
    target.reserve(rows_.size());
    QList<int> pos;
    pos.reserve(rows_.size());
    for (const ChatRow& r : next) {
        const auto it = kept.constFind(r.id);
        if (it == kept.cend()) continue;
        target.append(r.id);
        pos.append(it.value());
    }
    const std::vector<bool> stays = longestRising(pos);
    for (int k = 0; k < target.size(); ++k) {
        if (stays[size_t(k)]) continue;
        const int from = indexOfId(target[k]);
        const int after = k == 0 ? -1 : indexOfId(target[k - 1]);
        // This is the index after the row has been taken out. Moving 0 behind 3 gives 3, since the
        // others shift up by one; moving 4 behind 1 gives 2.
        const int to = from > after ? after + 1 : after;
        if (from == to) continue;
        // Qt wants the destination counted before the row is taken out, so a downward move needs
        // one more: from 0 to 3 is announced as 4.
        beginMoveRows({}, from, from, {}, from < to ? to + 1 : to);
        rows_.move(from, to);
        endMoveRows();
        ++last_.moved;
    }

    // New rows, in runs.
    for (int i = 0; i < next.size(); ++i) {
        // Kept rows are in their final relative order by now and everything before i already
        // matches, so a mismatch means next[i] is new. From a, b, c, d to c, a, e, d: b is
        // removed, c moves to the front, and e is inserted at 2.
        if (i < rows_.size() && rows_[i].id == next[i].id) continue;
        int last = i;
        while (last + 1 < next.size() && !kept.contains(next[last + 1].id)) ++last;
        beginInsertRows({}, i, last);
        for (int k = i; k <= last; ++k) rows_.insert(k, next[k]);
        endInsertRows();
        last_.inserted += last - i + 1;
        i = last;
    }

    // Rows whose content changed, in runs.
    for (int i = 0; i < rows_.size(); ++i) {
        // Both lists now have the same length and ids, so they can be compared index by index.
        // Contents are stored before the signal so that views read the new values.
        if (rows_[i] == next[i]) continue;
        int last = i;
        rows_[i] = next[i];
        while (last + 1 < rows_.size() && !(rows_[last + 1] == next[last + 1])) {
            ++last;
            rows_[last] = next[last];
        }
        Q_EMIT dataChanged(index(i), index(last));
        last_.changed += last - i + 1;
        i = last;
    }

    const int n = int(rows_.size());
    if (hasMore && !footer_) {
        beginInsertRows({}, n, n);
        // rowCount() counts the footer through this flag, so it must change between the begin and
        // end calls.
        footer_ = true;
        endInsertRows();
    } else if (!hasMore && footer_) {
        beginRemoveRows({}, n, n);
        footer_ = false;
        endRemoveRows();
    }
}

void ConversationListModel::setSelectedId(const QString& id) {
    if (id == selectedId_) return;
    const int before = indexOfId(selectedId_);
    // Set before the signals, since a view asking for SelectedRole in response must see the new
    // selection. Both the old and the new row are announced; an id not in the list is still
    // remembered.
    selectedId_ = id;
    const int after = indexOfId(id);
    if (before >= 0) Q_EMIT dataChanged(index(before), index(before), {SelectedRole});
    if (after >= 0) Q_EMIT dataChanged(index(after), index(after), {SelectedRole});
}

int ConversationListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return int(rows_.size()) + (footer_ ? 1 : 0);
}

const ChatRow* ConversationListModel::rowAt(int i) const {
    // The pointer leads into rows_, so it must not be kept across a refresh. The footer's index
    // gives null.
    return i >= 0 && i < rows_.size() ? &rows_[i] : nullptr;
}

Qt::ItemFlags ConversationListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // The footer stays enabled but cannot be selected.
    if (isFooter(index.row())) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant ConversationListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (isFooter(index.row())) {
        if (role == FooterRole) return true;
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return QStringLiteral("加载中...");
        return {};
    }
    const ChatRow* row = rowAt(index.row());
    if (!row) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return accessibleRowText(*row, now_());
        case IdRole:
            return row->id;
        case FooterRole:
            return false;
        case SelectedRole:
            // The empty check makes a cleared selection match no row.
            return !selectedId_.isEmpty() && row->id == selectedId_;
        default:
            return {};
    }
}

}  // namespace zelvora::conversations
