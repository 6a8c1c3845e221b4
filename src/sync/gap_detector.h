#pragma once

#include <QHash>
#include <QString>

namespace zelvora::sync {

// Answer of the sequence gap check: the first and last missing numbers.
struct SeqGap {
    bool hasGap = false;
    qint64 fromSeq = 0;
    qint64 toSeq = 0;
};

// Highest sequence number seen per conversation; reports a skip once.
class GapDetector {
public:
    // A number further than this above the known highest is not believed:
    // taken as the new highest it would hide every real gap below it, and
    // asking for the range would mean a million messages or more. Ordinary
    // absences (days offline in a busy group) stay far below it.
    static constexpr qint64 kMaxJump = 1'000'000;

    SeqGap detect(const QString& conversationId, qint64 seq);
    void reset() { last_.clear(); }
    void set(const QString& conversationId, qint64 seq) { last_.insert(conversationId, seq); }
    // Takes `seq` as the highest known when it is above the current one and
    // within kMaxJump of it (a number the server named, not one seen).
    bool raise(const QString& conversationId, qint64 seq);
    qint64 last(const QString& conversationId) const { return last_.value(conversationId, 0); }
    int size() const { return last_.size(); }

private:
    QHash<QString, qint64> last_;
};

}  // namespace zelvora::sync
