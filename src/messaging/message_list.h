#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "store/records/message.h"

namespace zelvora::messaging {

// Told of every change of a MessageList, in the shape a list model signals
// it: rows inserted, removed, moved one at a time, or changed in place.
class MessageListObserver {
public:
    virtual ~MessageListObserver() = default;
    virtual void beginInsert(int first, int last) = 0;
    virtual void endInsert() = 0;
    virtual void beginRemove(int first, int last) = 0;
    virtual void endRemove() = 0;
    // One row from `from` to index `to` of the list as it is after the move.
    virtual void beginMove(int from, int to) = 0;
    virtual void endMove() = 0;
    virtual void changed(int row) = 0;
};

// The records of the open conversation, newest first, always in the order
// compareMessages gives (a change places only what it touched, so one new
// record costs no full sort), with the merge that folds server answers in
// without duplicates and the removal of ghosts. Traced to the debug log
// under "[GHOST]".
class MessageList {
public:
    struct MergeResult {
        int replaced = 0;
        int added = 0;
        int dropped = 0;
    };

    void setObserver(MessageListObserver* observer) { observer_ = observer; }

    [[nodiscard]] const QList<store::Message>& records() const { return records_; }
    [[nodiscard]] int size() const { return int(records_.size()); }
    [[nodiscard]] bool isEmpty() const { return records_.isEmpty(); }
    [[nodiscard]] const store::Message& at(int index) const { return records_.at(index); }
    // The largest confirmed sequence number as of the last reordering (a
    // merge, a replacement or resort()); removals alone leave it.
    [[nodiscard]] qint64 maxConfirmedSeqId() const { return maxConfirmed_; }

    // Folds a batch in, in arrival order: a record carrying a client message
    // id replaces the first record with that id or client message id; a known
    // id is skipped; a new id with a known confirmed number replaces the
    // record holding that number; anything else is added.
    MergeResult merge(QList<store::Message> incoming);
    // Removes the pending records whose client message id a confirmed record
    // carries; returns those ids. `logEach`: one line per removal and a summary.
    QStringList removeGhosts(bool logEach);

    // -1 when no record has it.
    [[nodiscard]] int indexOfClientMessageId(const QString& clientMessageId) const;
    [[nodiscard]] int indexOfId(const QString& id) const;
    // The first pending record (newest first), optionally one that has not failed.
    [[nodiscard]] int indexOfFirstPending(bool unfailedOnly) const;

    // Puts `record` at `index`, then restores the order (the record may move).
    void replaceAt(int index, store::Message record);
    // A change that cannot move the record (recall, sender profile).
    void updateAt(int index, store::Message record);
    // Removes every record `remove` selects, one signal per run of rows.
    int removeIf(const std::function<bool(const store::Message&)>& remove);
    void clear();
    // Recomputes the highest confirmed number and restores the order of the
    // records placed by it.
    void resort();

    // Batches of at least this many records are merged through indexes of
    // the list, smaller ones by scanning it (the two give the same result;
    // tests compare them).
    static void setIndexedMergeFrom(int batchSize) { indexedMergeFrom_ = batchSize; }

private:
    static int indexedMergeFrom_;

    // Restores the order after the rows `dirty` changed, then inserts `added`.
    void place(QList<int> dirty, QList<store::Message> added);
    void insertBlock(int at, QList<store::Message> block);
    void moveRow(int from, int to);
    void recomputeMax();

    QList<store::Message> records_;
    qint64 maxConfirmed_ = 0;
    MessageListObserver* observer_ = nullptr;
};

}  // namespace zelvora::messaging
