/*
 * Queues incoming messages and hands each decoded frame to the sink. Long texts start parsing on a
 * worker when pushed, while the others are decoded only once they reach the head. Pushes and
 * finished workers lead to drain(), which stops at an unfinished head or a used-up time slice and
 * is resumed by the worker's signal or a zero timer.
 */
#include "net/frame_decode_queue.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTimer>
#include <QtConcurrent>

namespace zelvora {
namespace {
// Longest stretch the UI thread spends handing out frames before it lets
// other events run.
constexpr qint64 kSliceNs = 2'000'000;
}  // namespace

FrameDecodeQueue::FrameDecodeQueue(Sink sink, QObject* parent)
    : QObject(parent), sink_(std::move(sink)) {}

FrameDecodeQueue::~FrameDecodeQueue() {
    clear();
}

ParsedFrame FrameDecodeQueue::parseText(const QString& text) {
    ParsedFrame out;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        out.error = error.errorString();
        return out;
    }
    if (!doc.isObject()) {
        out.kind = ParsedFrame::NotObject;
        return out;
    }
    out.kind = ParsedFrame::Object;
    out.frame = doc.object();
    return out;
}

void FrameDecodeQueue::pushText(const QString& text) {
    Item item;
    if (text.size() > kInlineLimit) {
        ++offThread_;
        item.watcher = std::make_unique<QFutureWatcher<ParsedFrame>>();
        // Connected before setFuture(), so a parse that ends at once is still noticed.
        connect(item.watcher.get(), &QFutureWatcherBase::finished, this,
                &FrameDecodeQueue::scheduleDrain);
        item.watcher->setFuture(QtConcurrent::run([text] { return parseText(text); }));
    } else {
        item.text = text;
    }
    items_.push_back(std::move(item));
    drain();
}

void FrameDecodeQueue::pushInline(Decoder decoder) {
    Item item;
    item.inlineDecoder = std::move(decoder);
    items_.push_back(std::move(item));
    drain();
}

void FrameDecodeQueue::pushFront(QList<ParsedFrame> frames) {
    // Walks backwards because push_front reverses: c, b, a pushed in turn leave a, b, c.
    for (qsizetype i = frames.size() - 1; i >= 0; --i) {
        Item item;
        item.ready = std::move(frames[i]);
        items_.push_front(std::move(item));
    }
    drain();
}

void FrameDecodeQueue::clear() {
    for (Item& item : items_) {
        if (item.watcher) {
            // Disconnected first, so a dropped item schedules no drain; the wait then blocks until
            // a running parse ends.
            item.watcher->disconnect(this);
            item.watcher->waitForFinished();
        }
    }
    items_.clear();
}

void FrameDecodeQueue::scheduleDrain() {
    if (drainScheduled_) return;
    drainScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        drainScheduled_ = false;
        drain();
    });
}

void FrameDecodeQueue::drain() {
    // The sink may push or clear while it runs; the outer call keeps draining.
    if (draining_) return;
    if (sliceSpent_) {
        scheduleDrain();
        return;
    }
    // One slice spans every drain of one event-loop turn, so a burst of
    // messages read in one go still yields to other events.
    if (!sliceOpen_) {
        sliceOpen_ = true;
        slice_.start();
        QTimer::singleShot(0, this, [this] {
            sliceOpen_ = false;
            sliceSpent_ = false;
        });
    }
    draining_ = true;
    while (!items_.empty()) {
        Item& head = items_.front();
        // A later item may be parsed already, but it waits here to keep the order.
        if (head.watcher && !head.watcher->isFinished()) break;
        // Checked before each frame, not during one: at 0.9 ms a frame, the checks at 0, 0.9 and
        // 1.8 ms pass and the one at 2.7 ms stops.
        if (slice_.nsecsElapsed() > kSliceNs) {
            sliceSpent_ = true;
            scheduleDrain();
            break;
        }
        ParsedFrame decoded = head.ready           ? std::move(*head.ready)
                              : head.watcher       ? head.watcher->result()
                              : head.inlineDecoder ? head.inlineDecoder()
                                                   : parseText(head.text);
        // Popped before the sink runs, so frames it pushes to the front come next and a clear()
        // inside it leaves this one intact.
        items_.pop_front();
        sink_(decoded);
    }
    draining_ = false;
}

}  // namespace zelvora
