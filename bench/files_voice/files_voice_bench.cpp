// Files, voice, PDF and chat records, offscreen, each figure beside its
// floor in the same run:
//   download: a 200 MB object from the in-process devserver (its own
//   thread) through the file page's downloader, the page shown and its
//   progress bar moving, beside curl fetching the same object; the longest
//   UI-thread event while it runs.
//   voice: a cached voice from the tap to the first advancing position,
//   beside a bare QMediaPlayer playing the same file.
//   pdf: a 100-page PDF from opening the preview page to its first frame
//   with the first page rendered, beside QPdfDocument loading it and
//   rendering page 1 alone.
//   record: the chat record page with 1,000 items at its first frame.
#include <QAudioOutput>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMediaPlayer>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

#include "dev_server.h"
#include "render/chat_record_page.h"
#include "render/file_detail_page.h"
#include "render/file_download.h"
#include "render/voice_player.h"
#include "support/bench_media.h"
#include "support/frame_timing.h"

using namespace zelvora;
using bench::TimedApp;
using bench::waitFor;

namespace {

double ms(qint64 ns) {
    return double(ns) / 1e6;
}

void benchDownload(const QString& folder) {
    bench::ServerThread server;
    const qint64 size = 200LL * 1024 * 1024;
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; i += 4096) bytes[i] = char(i / 4096);
    const QString url = server.put("bench/big.bin", bytes, "application/octet-stream");
    bytes.clear();

    QElapsedTimer curlTimer;
    curlTimer.start();
    QProcess curl;
    curl.start("curl", {"-s", "-o", "/dev/null", url});
    curl.waitForFinished(300'000);
    const double curlMs = double(curlTimer.nsecsElapsed()) / 1e6;

    render::setFileDownloadRoot(folder + "/files");
    auto* page = new render::FileDetailPage(url, "big.bin", size);
    page->resize(420, 760);
    page->show();
    waitFor([] { return false; }, 100);
    TimedApp* app = TimedApp::get();
    app->longestNs = 0;
    app->timing = true;
    QElapsedTimer t;
    t.start();
    page->startDownload();
    const bool done = waitFor([page] { return !page->downloading(); }, 300'000);
    const double ownMs = double(t.nsecsElapsed()) / 1e6;
    app->timing = false;
    const bool ok = done && page->localPath().has_value();
    std::printf(
        "download 200 MB: page %.0f ms (%.0f MB/s), curl %.0f ms (%.0f MB/s), share %.0f %%%s\n",
        ownMs, 200 / (ownMs / 1000), curlMs, 200 / (curlMs / 1000), 100 * curlMs / ownMs,
        ok ? "" : " FAILED");
    std::printf("download longest UI-thread event: %.2f ms (%s)\n", ms(app->longestNs),
                qPrintable(app->longestWhat));
    delete page;
    render::setFileDownloadRoot({});
}

void benchVoice(const QString& folder) {
    const QString path = folder + "/voice.aac";
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(DevServer::mediaFixture("voice.aac"));
    f.close();
    // Bare player first (it also warms the media backend up for both); a
    // position counts once the length is known, as the voice's progress needs.
    double bareMs = 0;
    for (int round = 0; round < 2; ++round) {
        QMediaPlayer player;
        QAudioOutput out;
        player.setAudioOutput(&out);
        bool moved = false;
        QObject::connect(&player, &QMediaPlayer::positionChanged, &player,
                         [&](qint64 p) { moved = moved || (p > 0 && player.duration() > 0); });
        QElapsedTimer t;
        t.start();
        player.setSource(QUrl::fromLocalFile(path));
        player.play();
        waitFor([&] { return moved; }, 10'000);
        bareMs = double(t.nsecsElapsed()) / 1e6;
        player.stop();
    }
    render::VoicePlayer voice([] { return render::makeMediaVoiceAudio(); }, folder + "/vc");
    const QString url = "http://127.0.0.1:9/bench.aac";
    voice.rememberVoiceFile(url, path);
    bool advanced = false;
    QObject::connect(&voice, &render::VoicePlayer::stateChanged, &voice,
                     [&](const render::VoicePlaybackState& s) {
                         advanced = advanced || (s.isPlaying && s.progress > 0);
                     });
    QElapsedTimer t;
    t.start();
    voice.toggleVoicePlayback(url);
    const bool ok = waitFor([&] { return advanced; }, 10'000);
    std::printf("voice tap to first advancing position: %.1f ms%s; bare QMediaPlayer %.1f ms\n",
                double(t.nsecsElapsed()) / 1e6, ok ? "" : " FAILED", bareMs);
}

void benchPdf(const QString& folder) {
    const QString path = folder + "/hundred.pdf";
    {
        QPdfWriter writer(path);
        QPainter p(&writer);
        for (int i = 0; i < 100; ++i) {
            if (i) writer.newPage();
            p.drawText(QPointF(200, 400), QStringLiteral("page %1").arg(i + 1));
            p.fillRect(QRectF(200, 600, 3000, 2000), Qt::black);
        }
    }
    QElapsedTimer floor;
    floor.start();
    QPdfDocument doc;
    doc.load(path);
    const QImage first = doc.render(0, QSize(400, 566));
    const double floorMs = double(floor.nsecsElapsed()) / 1e6;

    QElapsedTimer t;
    t.start();
    auto* page = new render::PdfPreviewPage(path, "hundred.pdf");
    page->resize(420, 760);
    page->show();
    // The first frame that holds the rendered first page: the view paints
    // it once the renderer delivered it.
    QImage shot;
    const bool ok = waitFor(
        [&] {
            shot = page->viewer()->grab().toImage();
            const QImage mid = shot.copy(shot.rect().adjusted(40, 40, -40, -40));
            for (int y = 0; y < mid.height(); y += 3)
                for (int x = 0; x < mid.width(); x += 3)
                    if (qGray(mid.pixel(x, y)) < 80) return true;  // ink of the page
            return false;
        },
        20'000);
    std::printf(
        "pdf 100 pages to first page shown: %.1f ms%s; QPdfDocument load + render page 1: %.1f ms "
        "(%d pages)\n",
        double(t.nsecsElapsed()) / 1e6, ok ? "" : " FAILED", floorMs, page->pageCount());
    delete page;
    (void)first;
}

void benchRecord() {
    QJsonArray messages;
    for (int i = 0; i < 1000; ++i) {
        QJsonObject m{{"senderName", QStringLiteral("用户%1").arg(i % 7)},
                      {"createdAt", 1717200000000.0 + i * 60000.0}};
        if (i % 5 == 0) {
            m.insert("contentType", 4);
            m.insert("content",
                     QString::fromUtf8(
                         QJsonDocument(QJsonObject{{"name", QStringLiteral("文件%1.pdf").arg(i)},
                                                   {"size", 1536 * i}})
                             .toJson(QJsonDocument::Compact)));
        } else {
            m.insert("contentType", 0);
            m.insert("content",
                     QStringLiteral("第 %1 条消息，内容长短不一").arg(i).repeated(1 + i % 3));
        }
        messages.append(m);
    }
    QElapsedTimer t;
    t.start();
    auto* page = new render::ChatRecordPage(messages);
    page->resize(420, 760);
    page->show();
    page->grab();
    std::printf("chat record 1,000 items to first frame: %.1f ms\n",
                double(t.nsecsElapsed()) / 1e6);
    delete page;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApp app(argc, argv);
    QTemporaryDir dir;
    benchRecord();
    benchPdf(dir.path());
    benchVoice(dir.path());
    benchDownload(dir.path());
    return 0;
}
