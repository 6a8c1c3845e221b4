// Pictures in the chat, offscreen and painting for real, each figure beside
// its floor in the same run:
//   scroll: 200 picture messages, each a distinct 1600 × 1200 JPEG served by
//   the in-process devserver on its own thread and fetched through the image
//   cache, scrolled newest to oldest in the real message list by wheel
//   notches at 60 frames a second, once with an empty cache (cold) and once
//   with the files on disk and nothing decoded in memory (warm). A frame is
//   what the UI thread did in its 16 ms slot; p50, p99 and the longest
//   single UI-thread event are reported. The floor: the same list and
//   notches with a plain grey box of the same size for each picture.
//   memory: the decoded pictures the loader holds after the scroll.
//   viewer: the viewer opened on a cached 4000 × 3000 JPEG until its first
//   frame shows the picture at fit size, beside QImageReader decoding that
//   file to the same size.
//   sticker: preparing a 4000 × 3000 picture as a sticker (off the UI thread).
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QWheelEvent>
#include <cstdio>
#include <memory>

#include "chat/list/message_list_area.h"
#include "chat/list/message_list_view.h"
#include "dev_server.h"
#include "graph/service_graph.h"
#include "messaging/chat_conversation.h"
#include "messaging/chat_message_state.h"
#include "render/bubble_host.h"
#include "render/content_type.h"
#include "render/image_viewer_page.h"
#include "render/media_bodies.h"
#include "render/message_content_builder.h"
#include "render/sticker_service.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "store/message_dao.h"
#include "store/records/wire_reader.h"
#include "support/bench_media.h"
#include "support/frame_timing.h"
#include "support/quiet_host.h"
#include "sync/sync_service.h"
#include "ui/image_cache.h"
#include "ui/navigator.h"
#include "ui/network_image_loader.h"
#include "ui/tokens.h"

using namespace zelvora;
using bench::report;
using bench::ScrollRun;
using bench::TimedApp;
using bench::waitFor;

namespace {

constexpr int kPictures = 200;
const QSize kPhoto(1600, 1200);
const QSize kWindow(480, 800);
const QString kUser = QStringLiteral("bench-user");
const QString kPeer = QStringLiteral("bench-peer");
const QString kChat = QStringLiteral("chat-pictures");

// The floor's body: a grey box the size the picture body would take.
class PlaceholderBody : public render::ContentView {
public:
    explicit PlaceholderBody(const QJsonObject& message) : message_(message) {}
    QSizeF layout(double maxWidth) override {
        const QSizeF limit(std::min(maxWidth, ScreenScale::instance().windowSize().width() / 2),
                           scaledHeight(200));
        size_ = render::readMediaSize(message_)
                    .value_or(QSizeF(150, 150))
                    .scaled(limit, Qt::KeepAspectRatio);
        return size_;
    }
    QSizeF size() const override { return size_; }
    void paint(QPainter& p, QPointF topLeft, const render::ContentPaintState&) override {
        p.fillRect(QRectF(topLeft, size_), QColor(0xE5, 0xE5, 0xEA));
    }
    QString accessibleText() const override { return QStringLiteral("图片"); }

private:
    QJsonObject message_;
    QSizeF size_;
};

QString benchJson(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

void storePictures(DatabaseService& db, const QStringList& urls) {
    QJsonArray convs;
    convs.append(QJsonObject{{"id", kChat}, {"type", 0}, {"peerUserId", kPeer}});
    QCoro::waitFor(db.conversations().upsertConversations(store::conversationsFromWire(convs)));
    QList<store::Message> rows;
    for (int s = 1; s <= urls.size(); ++s) {
        store::Message m;
        m.id = QStringLiteral("pic-%1").arg(s);
        m.conversationId = kChat;
        m.senderId = kPeer;
        m.seqId = s;
        m.createdAt = 1'800'000'000'000 - qint64(urls.size() - s) * 60'000;
        m.contentType = 1;
        m.content = benchJson(QJsonObject{
            {"url", urls.at(s - 1)}, {"width", kPhoto.width()}, {"height", kPhoto.height()}});
        rows.append(m);
    }
    QCoro::waitFor(db.messages().upsertMessages(rows));
}

void wheelUp(QWidget* viewport) {
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    QWheelEvent e(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &e);
}

// The chat with its 200 pictures opened, scrolled to its oldest message.
ScrollRun scrollChat(sync::SyncService& sync) {
    bench::QuietHost host;
    auto state = std::make_unique<messaging::ChatMessageState>(
        sync, messaging::ChatConversation::create({{"id", kChat}, {"type", 0}, {"name", "Peer"}}));
    QWidget window;
    window.resize(kWindow);
    ScreenScale::instance().setWindowSize(QSizeF(kWindow));
    auto* view = new chat::MessageListView(*state, host, &window);
    view->setGeometry(QRect(QPoint(), kWindow));
    window.show();
    auto opening = state->initConversation(view->scrollController());
    waitFor([&] { return view->area()->rows().size() >= 3; });
    chat::MessageListArea* area = view->area();
    const ScrollRun run = bench::scrollPaced(
        area, [&] { wheelUp(area->viewport()); },
        [&] {
            return !state->hasMore() && !state->isLoadingMore() &&
                   area->offset() >= area->maxOffset();
        });
    QCoro::waitFor(std::move(opening));
    state->disposeChatState(kChat);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    TimedApp app(argc, argv);
    Navigator::setAnimationsEnabled(false);

    bench::ServerThread server;
    QStringList urls;
    qint64 bytes = 0;
    for (int i = 0; i < kPictures; ++i) {
        const QByteArray jpeg = bench::photo(kPhoto, i, 120);
        bytes += jpeg.size();
        urls << server.put(QStringLiteral("bench/p%1.jpg").arg(i), jpeg, "image/jpeg");
    }
    std::printf("pictures: %d distinct %dx%d JPEGs, %.0f KiB average\n", kPictures, kPhoto.width(),
                kPhoto.height(), double(bytes) / kPictures / 1024);

    QTemporaryDir home;
    test::ServiceGraph::Options options;
    options.dir = home.path();
    options.userId = kUser;
    test::ServiceGraph graph(options);
    QCoro::waitFor(graph.db->switchUser(kUser));
    storePictures(*graph.db, urls);

    ui::ImageCache cache(home.path() + QStringLiteral("/images"));
    ui::NetworkImageLoader& loader = ui::NetworkImageLoader::instance();
    loader.setCache(&cache);
    render::MessageContentBuilder& builder = render::MessageContentBuilder::instance();
    const int uiDecodesBefore = ui::NetworkImageLoader::decodesOnUiThread();

    // --- the scroll: cold, then warm (files on disk, nothing in memory)
    render::registerMediaBodies(builder);
    loader.clear();
    const ScrollRun cold = scrollChat(*graph.sync);
    waitFor([&] { return loader.inFlight() == 0; }, 60'000);
    const qint64 decodedAfterCold = loader.memoryBytes();
    loader.clear();
    const ScrollRun warm = scrollChat(*graph.sync);
    waitFor([&] { return loader.inFlight() == 0; }, 60'000);
    const qint64 decodedAfterWarm = loader.memoryBytes();
    std::printf("cache: %d downloads, %.1f MiB on disk\n", cache.downloadsStarted(),
                double(cache.totalBytes()) / 1024 / 1024);
    report("cold", cold);
    report("warm", warm);

    // --- the floor: the same list with grey boxes
    builder.registerBody(render::ContentType::image,
                         [](const QJsonObject& message,
                            const render::ContentInputs&) -> std::unique_ptr<render::ContentView> {
                             return std::make_unique<PlaceholderBody>(message);
                         });
    const ScrollRun floor = scrollChat(*graph.sync);
    report("floor", floor);
    std::printf(
        "decoded pictures in memory after the scroll: cold %.1f MiB, warm %.1f MiB "
        "(target at most 64 MiB); decodes on the UI thread: %d\n",
        double(decodedAfterCold) / 1024 / 1024, double(decodedAfterWarm) / 1024 / 1024,
        ui::NetworkImageLoader::decodesOnUiThread() - uiDecodesBefore);
    std::printf("target: p99 frame < 8 ms and no UI-thread event over 8 ms\n");

    // --- the viewer's first frame on a cached 4000 × 3000 JPEG
    const QByteArray big = bench::photo(QSize(4000, 3000), 7, 120);
    const QString bigUrl = server.put(QStringLiteral("bench/big.jpg"), big, "image/jpeg");
    cache.store(bigUrl, big, QStringLiteral("jpg"));
    const QSize viewerSize(1200, 800);
    double viewerMs = 0;
    QSize shown;
    for (int round = 0; round < 5; ++round) {
        loader.clear();
        Navigator nav;
        nav.resize(viewerSize);
        nav.push(Route{new QWidget, RouteTransition::none});
        nav.show();
        QCoreApplication::processEvents();
        QElapsedTimer t;
        t.start();
        auto* viewer =
            new render::ImageViewerPage({render::MediaItem{bigUrl, false, "m", std::nullopt}}, 0);
        nav.push(Route{viewer, RouteTransition::none});
        waitFor([&] { return !viewer->picture().isNull(); }, 20'000);
        viewer->repaint();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        viewerMs = round == 0 ? ms : std::min(viewerMs, ms);
        shown = viewer->picture().size();
    }
    double floorMs = 0;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer t;
        t.start();
        QImageReader reader(*cache.lookup(bigUrl));
        reader.setScaledSize(shown);
        const QImage image = reader.read();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        floorMs = round == 0 ? ms : std::min(floorMs, ms);
    }
    std::printf(
        "viewer: first frame with the cached 4000x3000 JPEG at %dx%d in %.1f ms (best of 5; "
        "target under 150 ms); QImageReader to the same size: %.1f ms\n",
        shown.width(), shown.height(), viewerMs, floorMs);

    // --- a sticker from a 4000 × 3000 picture
    const QString bigFile = home.path() + QStringLiteral("/big.jpg");
    {
        QFile f(bigFile);
        f.open(QIODevice::WriteOnly);
        f.write(big);
    }
    QElapsedTimer t;
    t.start();
    const std::optional<QString> sticker =
        render::StickerService::preprocessStickerImage(bigFile, home.path());
    std::printf("sticker: a 4000x3000 JPEG prepared in %.1f ms (%s)\n",
                double(t.nsecsElapsed()) / 1e6, sticker ? "done" : "failed");
    loader.setCache(nullptr);
    return 0;
}
