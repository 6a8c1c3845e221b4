#pragma once

#include <QObject>
#include <QSet>
#include <QString>

namespace zelvora::meetings {

// Raised hands of the meeting being attended.
class RaiseHandService : public QObject {
    Q_OBJECT
public:
    static RaiseHandService& instance();
    [[nodiscard]] const QSet<QString>& raisedHands() const { return raised_; }
    void setRaised(const QString& userId, bool raised);
    void reset();

Q_SIGNALS:
    void raisedHandsChanged();

private:
    QSet<QString> raised_;
};

}  // namespace zelvora::meetings
