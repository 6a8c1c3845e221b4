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
    SeqGap detect(const QString& conversationId, qint64 seq);
    void reset() { last_.clear(); }
    void set(const QString& conversationId, qint64 seq) { last_.insert(conversationId, seq); }
    qint64 last(const QString& conversationId) const { return last_.value(conversationId, 0); }
    int size() const { return last_.size(); }

private:
    QHash<QString, qint64> last_;
};

}  // namespace zelvora::sync
