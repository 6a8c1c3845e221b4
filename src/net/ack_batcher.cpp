/*
 * Gathers acks and hands them on as one frame when the window started by the first ack ends, when
 * the frame is full, or when flush is called. The first ack of a window decides whether the whole
 * window is kept as JSON text or as objects, and a count of zero marks that a new window may open.
 * In text form the batch frame is written piece by piece while acks arrive, and flush only closes
 * it.
 */
#include "net/ack_batcher.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <cmath>
#include <utility>

#include "platform/clock.h"

namespace zelvora {
namespace {

// JSON text of one string, escaped as QJsonDocument would.
void appendString(QString& out, const QString& s) {
    out += QLatin1Char('"');
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        switch (u) {
            case u'"':
                out += QLatin1String("\\\"");
                break;
            case u'\\':
                out += QLatin1String("\\\\");
                break;
            case u'\b':
                out += QLatin1String("\\b");
                break;
            case u'\f':
                out += QLatin1String("\\f");
                break;
            case u'\n':
                out += QLatin1String("\\n");
                break;
            case u'\r':
                out += QLatin1String("\\r");
                break;
            case u'\t':
                out += QLatin1String("\\t");
                break;
            default:
                if (u < 0x20)
                    out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
                else
                    out += c;
        }
    }
    out += QLatin1Char('"');
}

void appendValue(QString& out, const QJsonValue& v) {
    if (v.isString()) {
        appendString(out, v.toString());
        return;
    }
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Whole numbers below this limit are exact in a double, so the cast loses nothing: 42.0 is
        // written as 42.
        if (std::trunc(d) == d && std::abs(d) < 9.0e15) {
            out += QString::number(qint64(d));
            return;
        }
    }
    // Anything unusual goes through the JSON writer inside a one-element array.
    const QByteArray json = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    // Cuts the brackets off again: [null] becomes null.
    out += QString::fromUtf8(json.mid(1, json.size() - 2));
}

// Leaves out the braces, so that the same text fits after the type of a lone "message_ack" and,
// put in braces, into the list of a batch.
QString ackFields(const QJsonValue& seqId, const QJsonValue& conversationId) {
    QString out;
    out.reserve(64);
    out += QLatin1String("\"seqId\":");
    appendValue(out, seqId);
    out += QLatin1String(",\"conversationId\":");
    appendValue(out, conversationId);
    return out;
}

// A value of its own: a text taken from a frame would keep the frame's data alive.
QJsonValue detached(const QJsonValue& v) {
    return v.isString() ? QJsonValue(v.toString()) : v;
}

}  // namespace

AckBatcher::AckBatcher(Sender sender, QObject* parent)
    : QObject(parent), sender_(std::move(sender)) {}

void AckBatcher::setObjectMode(std::function<bool()> wanted, ObjectSender sender) {
    objectsWanted_ = std::move(wanted);
    objectSender_ = std::move(sender);
}

bool AckBatcher::timerRunning() const {
    return timer_ && timer_->isActive();
}

void AckBatcher::queue(const QJsonValue& seqId, const QJsonValue& conversationId) {
    // Asked only when a window opens. A change of mode in mid-window waits for the next one,
    // because a frame is built from either the text or the objects, not from both.
    if (count_ == 0) objects_ = objectsWanted_ && objectSender_ && objectsWanted_();
    if (objects_) {
        objectList_.append(
            QJsonObject{{QStringLiteral("seqId"), detached(seqId)},
                        {QStringLiteral("conversationId"), detached(conversationId)}});
    } else {
        const QString fields = ackFields(seqId, conversationId);
        if (count_ == 0) {
            first_ = fields;
            list_.truncate(0);  // keeps the buffer
            list_ += QLatin1String("{\"type\":\"batch_ack\",\"acks\":[");
        } else {
            list_ += QLatin1Char(',');
        }
        list_ += QLatin1Char('{');
        list_ += fields;
        list_ += QLatin1Char('}');
    }
    ++count_;
    if (count_ >= kMaxPerFrame) {
        flush();
        return;
    }
    // Later acks do not restart the timer: acks at 0, 300 and 450 ms leave together when the
    // window opened at 0 ends.
    if (timerRunning()) return;
    if (!timer_) {
        timer_ = new QTimer(this);
        timer_->setSingleShot(true);
        connect(timer_, &QTimer::timeout, this, &AckBatcher::flush);
    }
    timer_->start(Clock::current().delayMs(kWindowMs));
}

void AckBatcher::flush() {
    // Otherwise a flush before the time is up would leave the timer running into the next window
    // and cut it short.
    cancelTimer();
    if (count_ == 0) return;
    if (objects_) {
        QJsonObject frame;
        if (count_ == 1) {
            frame = objectList_.first().toObject();
            frame.insert(QStringLiteral("type"), QStringLiteral("message_ack"));
        } else {
            frame = QJsonObject{{QStringLiteral("type"), QStringLiteral("batch_ack")},
                                {QStringLiteral("acks"), objectList_}};
        }
        // State is reset before the call, so an ack queued from within the sender opens a new
        // window.
        clear();
        if (objectSender_) objectSender_(frame);
        return;
    }
    if (count_ == 1) {
        const QString text =
            QLatin1String("{\"type\":\"message_ack\",") + first_ + QLatin1Char('}');
        clear();
        if (sender_) sender_(text);
        return;
    }
    // The list was written as the frame from its first ack on: closing it
    // copies nothing, however many acks a burst left. Its buffer is kept for
    // the next burst; giving a large block back to the system on every flush
    // costs the UI thread more than writing the frame.
    list_ += QLatin1String("]}");
    count_ = 0;
    first_.clear();
    if (sender_) sender_(list_);
    list_.truncate(0);
}

void AckBatcher::cancelTimer() {
    if (timer_) timer_->stop();
}

// Drops waiting acks unsent; flush also uses it once a frame has been copied out. Here list_ gives
// up its buffer too.
void AckBatcher::clear() {
    cancelTimer();
    count_ = 0;
    objects_ = false;
    objectList_ = QJsonArray();
    first_.clear();
    list_.clear();
}

}  // namespace zelvora
