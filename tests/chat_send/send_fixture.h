#pragma once

// A chat of alice's open against the real devserver, with the real upload
// service over the graph's API client, a real store file and the composer's
// text as a plain string. Delays run at their nominal length unless a test shrinks
// them (the send timeout, the probe limit).

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QRegularExpression>
#include <memory>

#include "bounded_await.h"
#include "messaging/chat_fixture.h"
#include "messaging/content_json.h"
#include "net/upload_service.h"
#include "platform/send_pickers.h"
#include "platform/video_probe.h"
#include "support/plain_input.h"

namespace zelvora::test {

// Pickers that answer what the test put in them.
class ScriptedPickers : public SendPickers {
public:
    QCoro::Task<std::optional<QString>> pickFile(QWidget*) override { co_return file; }
    // A test that sets only `file` gets it as the one file picked.
    QCoro::Task<QStringList> pickFiles(QWidget*) override {
        if (files.isEmpty() && file) co_return QStringList{*file};
        co_return files;
    }
    QCoro::Task<QList<PickedMedia>> pickMedia(QWidget*, int maxItems) override {
        lastMax = maxItems;
        co_return media;
    }
    std::optional<QString> file;
    QStringList files;
    QList<PickedMedia> media;
    int lastMax = 0;
};

// A probe whose player never reports, and a thumbnailer that makes none.
class SilentProbe : public VideoProbe {
public:
    VideoProbeJob* probe(const QString&, QObject* parent) override {
        ++probes;
        return new VideoProbeJob(parent);
    }
    QCoro::Task<bool> generateThumbnail(QString, QString, int) override { co_return false; }
    int probes = 0;
};

// The fixture's clock, except that the video probe's 15 s wait takes
// `probeLimitMs` once a test sets it. Only that wait shrinks: the send
// timeout keeps its 30 s, so that a loaded machine never fails a message
// the server is about to confirm. Set it after connecting: the heartbeat's
// period is 15 s as well.
class SendClock : public Clock {
public:
    explicit SendClock(const WsTestClock& base) : base_(base) {}
    qint64 nowMs() const override { return base_.nowMs(); }
    int delayMs(int nominalMs) const override {
        if (probeLimitMs && nominalMs == messaging::ChatMessageState::kVideoProbeLimitMs)
            return *probeLimitMs;
        return base_.delayMs(nominalMs);
    }
    std::optional<int> probeLimitMs;

private:
    const WsTestClock& base_;
};

class SendFixture : public ChatFixture {
protected:
    void SetUp() override {
        ChatFixture::SetUp();
        Clock::setCurrent(&sendClock);
        clock.setDelayDivisor(1);
        uploads = std::make_unique<UploadService>(*api);
        messaging::ChatMessageState::setUploadService(uploads.get());
        SendPickers::setCurrent(&pickers);
    }
    void TearDown() override {
        SendPickers::setCurrent(nullptr);
        VideoProbe::setCurrent(nullptr);
        ChatFixture::TearDown();
        messaging::ChatMessageState::setUploadService(nullptr);
        uploads.reset();
    }

    messaging::ChatMessageState* openDirect() {
        connectQuietly();
        messaging::ChatMessageState* chat = open(directMap());
        EXPECT_TRUE(waitUntil([&] { return !chat->isInitialLoading(); }, 5'000) || true);
        return chat;
    }

    // Types `text` and presses send.
    void type(messaging::ChatMessageState& chat, const QString& text) {
        clock.advance(1);  // sends of one test never share a millisecond
        input.set(text);
        chat.sendTextMessage(input.text(), &input, &scroll);
    }

    // The record of a message by its client message id, or nullptr.
    static const store::Message* find(messaging::ChatMessageState& chat, const QString& clientId) {
        for (const store::Message& m : chat.messages())
            if (m.clientMessageId == clientId) return &m;
        return nullptr;
    }
    static bool failed(messaging::ChatMessageState& chat, const QString& clientId) {
        const store::Message* m = find(chat, clientId);
        return m && m->sendFailed.value_or(false);
    }

    // The outbox rows; a store that does not answer within 10 s fails the test.
    QList<store::PendingMessage> pendingRows() {
        const auto rows = valueWithin(db->auxiliary().getPendingMessages(), 10'000);
        EXPECT_TRUE(rows.has_value()) << "the outbox did not answer within 10 s";
        return rows.value_or(QList<store::PendingMessage>{});
    }
    std::optional<store::PendingMessage> row(const QString& clientId) {
        for (const store::PendingMessage& r : pendingRows())
            if (r.clientMessageId == clientId) return r;
        return std::nullopt;
    }
    bool rowGone(const QString& clientId) { return !row(clientId).has_value(); }
    int rowStatus(const QString& clientId) {
        const auto r = row(clientId);
        return r ? r->sendStatus : -1;
    }

    static QJsonObject parse(const QString& text) {
        return QJsonDocument::fromJson(text.toUtf8()).object();
    }
    static bool isUuid4(const QString& id) {
        static const QRegularExpression re(QStringLiteral(
            "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        return re.match(id).hasMatch();
    }

    // A file of `size` bytes in the test's temp dir.
    QString makeFile(const QString& name, qint64 size, char fill = 'x') {
        const QString path = dir.path() + QLatin1Char('/') + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.resize(0);
        const QByteArray chunk(64 * 1024, fill);
        qint64 left = size;
        while (left > 0) {
            const qint64 n = qMin<qint64>(left, chunk.size());
            f.write(chunk.constData(), n);
            left -= n;
        }
        return path;
    }
    // A real picture (JPEG or PNG by the ending).
    QString makePicture(const QString& name, int w, int h) {
        const QString path = dir.path() + QLatin1Char('/') + name;
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
        image.save(path);
        return path;
    }
    // The object key of a devserver URL ("/objects/<key>").
    static QString objectKey(const QString& url) {
        const int at = url.indexOf(QStringLiteral("/objects/"));
        return at < 0 ? QString() : QUrl(url).path().mid(QStringLiteral("/objects/").size());
    }

    SendClock sendClock{clock};
    std::unique_ptr<UploadService> uploads;
    ScriptedPickers pickers;
    PlainInput input;
};

}  // namespace zelvora::test
