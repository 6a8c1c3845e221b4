#include "net/ack_batcher.h"

#include <QTimer>

#include "platform/clock.h"

namespace zelvora {

AckBatcher::AckBatcher(Sender sender, QObject* parent)
    : QObject(parent), sender_(std::move(sender)) {}

bool AckBatcher::timerRunning() const {
    return timer_ && timer_->isActive();
}

void AckBatcher::queue(const QJsonValue& seqId, const QJsonValue& conversationId) {
    pending_.append(QJsonObject{{QStringLiteral("seqId"), seqId},
                                {QStringLiteral("conversationId"), conversationId}});
    if (timerRunning()) return;
    if (!timer_) {
        timer_ = new QTimer(this);
        timer_->setSingleShot(true);
        connect(timer_, &QTimer::timeout, this, &AckBatcher::flush);
    }
    timer_->start(Clock::current().delayMs(kWindowMs));
}

void AckBatcher::flush() {
    cancelTimer();
    if (pending_.isEmpty()) return;
    QJsonObject frame;
    if (pending_.size() == 1) {
        const QJsonObject only = pending_.first().toObject();
        frame.insert(QStringLiteral("type"), QStringLiteral("message_ack"));
        frame.insert(QStringLiteral("seqId"), only.value(QStringLiteral("seqId")));
        frame.insert(QStringLiteral("conversationId"),
                     only.value(QStringLiteral("conversationId")));
    } else {
        frame.insert(QStringLiteral("type"), QStringLiteral("batch_ack"));
        frame.insert(QStringLiteral("acks"), pending_);
    }
    pending_ = QJsonArray();
    if (sender_) sender_(frame);
}

void AckBatcher::cancelTimer() {
    if (timer_) timer_->stop();
}

void AckBatcher::clear() {
    cancelTimer();
    pending_ = QJsonArray();
}

}  // namespace zelvora
