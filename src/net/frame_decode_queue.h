#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace zelvora {

// The outcome of decoding one incoming message.
struct ParsedFrame {
    enum Kind { Object, NotObject, Failed };
    Kind kind = Failed;
    QJsonObject frame;
    QString error;
    // 1 for a member of a "batch" (whose own batches are not expanded).
    int batchDepth = 0;
};

// Incoming messages in arrival order. Text longer than kInlineLimit is parsed
// on a worker thread; every result is still handed out strictly in the order
// the messages arrived, and the UI thread hands out results in short slices so
// that a burst never blocks it for long.
class FrameDecodeQueue : public QObject {
    Q_OBJECT
public:
    static constexpr int kInlineLimit = 10240;
    using Decoder = std::function<ParsedFrame()>;
    using Sink = std::function<void(const ParsedFrame&)>;

    explicit FrameDecodeQueue(Sink sink, QObject* parent = nullptr);
    ~FrameDecodeQueue() override;

    void pushText(const QString& text);
    // `decoder` runs on the UI thread when the message reaches the head.
    void pushInline(Decoder decoder);
    // Frames the sink found inside the one it was handed (a batch's members):
    // handed out next, in this order, before everything still queued, in the
    // same short slices.
    void pushFront(QList<ParsedFrame> frames);
    void clear();
    int size() const { return static_cast<int>(items_.size()); }
    // How many text messages went to the worker (for tests and logs).
    qint64 offThreadCount() const { return offThread_; }

    static ParsedFrame parseText(const QString& text);

private:
    struct Item {
        QString text;  // parsed on the UI thread when it is handed out
        Decoder inlineDecoder;
        std::optional<ParsedFrame> ready;
        std::unique_ptr<QFutureWatcher<ParsedFrame>> watcher;
    };
    void drain();
    void scheduleDrain();

    Sink sink_;
    std::deque<Item> items_;
    bool draining_ = false;
    bool drainScheduled_ = false;
    bool sliceOpen_ = false;
    // Set once the open slice is used up, so that the rest of a burst is only
    // queued, without reading the clock for every message.
    bool sliceSpent_ = false;
    QElapsedTimer slice_;
    qint64 offThread_ = 0;
};

}  // namespace zelvora
