#pragma once

#include <QHash>
#include <QString>

#include "net/ws_types.h"

namespace zelvora {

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

}  // namespace zelvora
