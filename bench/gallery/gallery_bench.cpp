// The conversation gallery scrolled top to bottom, offscreen and painting
// for real, beside its floor in the same run:
//   gallery: 2,000 stored pictures (1 to 4 megapixels, served by the
//   in-process devserver on its own thread and fetched through the image
//   cache), read from the store in pages as the grid nears its end, scrolled
//   by wheel notches at 60 frames a second. A frame is what the UI thread
//   did in its 16 ms slot (events delivered, the notch, the paint); p50,
//   p99 and the longest single UI-thread event are reported, and one decode
//   of the largest picture on this machine for comparison: a longest event
//   well below it means no picture was decoded on the UI thread.
//   floor: the same grid of plain-colour tiles, same window, notches and
//   pace.
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "chat/gallery/media_gallery_grid.h"
#include "chat/gallery/media_gallery_page.h"
#include "dev_server.h"
#include "graph/service_graph.h"
#include "messaging/chat_conversation.h"
#include "store/database_service.h"
#include "store/message_dao.h"
#include "support/bench_media.h"
#include "support/bench_views.h"
#include "support/frame_timing.h"
#include "sync/sync_service.h"
#include "ui/network_image_loader.h"
#include "ui/widgets/thin_scroll_bar.h"

using namespace zelvora;
using bench::photo;
using bench::report;
using bench::ScrollRun;
using bench::ServerThread;
using bench::TimedApp;
using bench::waitFor;

namespace {

constexpr int kPictures = 2000;
constexpr int kDistinct = 16;
constexpr int kFrameMs = 16;
const QSize kWindow(480, 800);
const QString kUser = QStringLiteral("bench-user");
const QString kChat = QStringLiteral("chat-gallery");

// --- pictures ------------------------------------------------------------------------------

// 1.1, 1.9, 3.1 and 4.0 megapixels in turn.
QSize photoSize(int i) {
    static const QSize sizes[] = {{1200, 900}, {1600, 1200}, {2048, 1536}, {2304, 1728}};
    return sizes[i % 4];
}

QJsonObject awaitJson(QNetworkReply* reply) {
    waitFor([reply] { return reply->isFinished(); });
    reply->deleteLater();
    return QJsonDocument::fromJson(reply->readAll()).object();
}

// Uploads a picture as a client does (presigned PUT); its address.
QString upload(QNetworkAccessManager& net, ServerThread& server, const QByteArray& jpeg) {
    QNetworkRequest presign(QUrl(server.baseUrl() + "/api/upload/direct/presign"));
    presign.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    presign.setRawHeader("Authorization", "Bearer " + server.token.toUtf8());
    const QJsonObject answer = awaitJson(
        net.post(presign, QJsonDocument(QJsonObject{{"category", "images"}, {"extension", "jpg"}})
                              .toJson(QJsonDocument::Compact)));
    const QJsonObject data = answer.value("data").toObject();
    QNetworkRequest put(QUrl(data.value("putUrl").toString()));
    put.setHeader(QNetworkRequest::ContentTypeHeader, "image/jpeg");
    QNetworkReply* reply = net.put(put, jpeg);
    waitFor([reply] { return reply->isFinished(); });
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        std::fprintf(stderr, "upload failed: %s\n", qPrintable(reply->errorString()));
        std::exit(1);
    }
    return data.value("fileUrl").toString();
}

// --- the store and the sync layer -----------------------------------------------------------

// 2,000 picture messages over about two years, each address its own (the
// same few objects behind a query the server ignores), so every tile is
// fetched and decoded.
void storePictures(DatabaseService& db, const QStringList& objects) {
    QList<store::Message> rows;
    const qint64 newest = 1'790'000'000'000;
    for (int s = 1; s <= kPictures; ++s) {
        store::Message m;
        m.id = QStringLiteral("pic-%1").arg(s);
        m.conversationId = kChat;
        m.senderId = QStringLiteral("peer");
        m.contentType = 1;
        const QSize size = photoSize(s);
        const QString url = objects[s % objects.size()] + "?n=" + QString::number(s);
        m.content = QString::fromUtf8(
            QJsonDocument(
                QJsonObject{{"url", url}, {"width", size.width()}, {"height", size.height()}})
                .toJson(QJsonDocument::Compact));
        m.seqId = s;
        m.createdAt = newest - qint64(kPictures - s) * 9 * 3600 * 1000;
        rows.append(m);
    }
    QCoro::waitFor(db.messages().upsertMessages(rows));
}

// --- the scroll -----------------------------------------------------------------------------

void wheelDown(QWidget* viewport) {
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    QWheelEvent e(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &e);
}

// The floor: the same tiles, plain colours.
class PlainGrid : public QAbstractScrollArea {
public:
    PlainGrid(int rows, int side) : rows_(rows), side_(side) {
        setFrameShape(QFrame::NoFrame);
        ui::useThinScrollBars(this);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        verticalScrollBar()->setSingleStep(40);
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QAbstractScrollArea::resizeEvent(e);
        verticalScrollBar()->setPageStep(viewport()->height());
        verticalScrollBar()->setRange(0, rows_ * (side_ + 2) - viewport()->height());
    }
    void paintEvent(QPaintEvent* e) override {
        QPainter p(viewport());
        p.fillRect(e->rect(), Qt::white);
        const int offset = verticalScrollBar()->value();
        const int first = offset / (side_ + 2);
        for (int r = first; r < rows_; ++r) {
            const int y = r * (side_ + 2) - offset;
            if (y > e->rect().bottom()) break;
            for (int c = 0; c < 4; ++c)
                p.fillRect(QRect(2 + c * (side_ + 2), y, side_, side_),
                           QColor::fromHsv((r * 4 + c) * 13 % 360, 90, 220));
        }
    }

private:
    int rows_;
    int side_;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    TimedApp app(argc, argv);

    ServerThread server;
    QNetworkAccessManager net;
    QStringList objects;
    QByteArray largest;
    qint64 bytes = 0;
    for (int i = 0; i < kDistinct; ++i) {
        const QByteArray jpeg = photo(photoSize(i), i);
        if (photoSize(i) == photoSize(3) && largest.isEmpty()) largest = jpeg;
        bytes += jpeg.size();
        objects << upload(net, server, jpeg);
    }
    std::printf("pictures: %d stored, %d distinct objects (1.1-4.0 MP, %.0f KiB average)\n",
                kPictures, kDistinct, double(bytes) / kDistinct / 1024);
    {
        QElapsedTimer t;
        t.start();
        QBuffer buffer(&largest);
        QImageReader reader(&buffer);
        const QImage image = reader.read();
        std::printf("one decode of a 4.0 MP picture here: %.2f ms (%dx%d)\n",
                    double(t.nsecsElapsed()) / 1e6, image.width(), image.height());
    }

    bench::StoreGraph graph(kUser);
    storePictures(*graph.graph->db, objects);

    // --- the gallery
    QWidget window;
    window.resize(kWindow);
    auto* page =
        new chat::MediaGalleryPage(graph.sync(), kChat, QStringLiteral("图片与视频"),
                                   messaging::ChatConversation::create({{"id", kChat}}), &window);
    page->setGeometry(QRect(QPoint(), kWindow));
    window.show();
    waitFor([&] { return !page->loading(); });
    chat::MediaGalleryGrid* grid = page->grid();
    const ScrollRun gallery = bench::scrollPaced(
        grid, [&] { wheelDown(grid->viewport()); },
        [&] {
            QScrollBar* bar = grid->verticalScrollBar();
            return !page->hasMore() && !page->loading() && bar->value() >= bar->maximum();
        });
    const int side = grid->tileSide();
    const int loadedItems = int(page->items().size());
    int shown = 0;
    waitFor([] { return ui::NetworkImageLoader::instance().inFlight() == 0; }, 60'000);
    for (const chat::MediaGalleryItem& item : page->items())
        if (!ui::NetworkImageLoader::instance().cached(item.url, QSize(side, side)).isNull())
            ++shown;
    std::printf(
        "gallery: %d items in %d store reads, tile %d px, %d tile pictures in the cache "
        "at the end\n",
        loadedItems, page->storeReads(), side, shown);
    report("gallery", gallery);
    delete page;

    // --- the floor
    PlainGrid floorGrid((kPictures + 3) / 4, side);
    floorGrid.resize(kWindow);
    floorGrid.show();
    QCoreApplication::processEvents();
    const ScrollRun floor = bench::scrollPaced(
        &floorGrid, [&] { wheelDown(floorGrid.viewport()); },
        [&] {
            return floorGrid.verticalScrollBar()->value() >=
                   floorGrid.verticalScrollBar()->maximum();
        });
    report("floor", floor);
    std::printf("target: gallery p99 < 8 ms, no decode on the UI thread\n");
    return 0;
}
