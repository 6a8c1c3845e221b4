// Publishing a moment with nine pictures, beside its floors in the same run,
// against the devserver on a thread of its own:
//  - pick: the nine camera-sized JPEGs (4000 x 3000, 3-10 MB each) handed
//    over by the picker and re-encoded at the pick quality; floor: bare
//    QImageReader reads and QImageWriter encodes of the same files at the
//    same quality, one after another as the page does them.
//  - publish: "发表" to the post accepted (nine presigned uploads, three at a
//    time, then the publish request), with the longest UI-thread event;
//    floor: bare PUTs of the same re-encoded bytes to presigned addresses of
//    the same server, three at a time, addresses asked for beforehand.

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <vector>

#include "moments/moment_picture_pick.h"
#include "moments/moment_service.h"
#include "moments/publish_moment_page.h"
#include "net/api_client.h"
#include "net/upload_service.h"
#include "platform/image_picker.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "support/bench_media.h"
#include "support/frame_timing.h"

namespace {

using namespace zelvora;

constexpr int kPictures = 9;
constexpr int kRuns = 5;
// Taken from the page itself, so the bare uploads keep the same number in flight if the page's
// batch size changes.
constexpr int kInFlight = moments::PublishMomentPage::kUploadBatch;
const QSize kCameraSize(4000, 3000);

// A camera-sized JPEG that compresses like a noisy photo: a gradient under
// per-pixel grain, so its size lands in the megabytes a phone leaves.
QByteArray cameraJpeg(int seed) {
    // The seed fixes both the grain and the hue, so every run gets identical files. Seeds 0 to 8
    // give the hues 0, 40 and so on up to 320, nine different pictures.
    QImage image(kCameraSize, QImage::Format_RGB32);
    QRandomGenerator rng(quint32(seed * 7919 + 1));
    const int hue = (seed * 40) % 360;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // The colour changes from row to row. From the top to the bottom row, saturation rises
        // from 90 to 209 and brightness falls from 220 to 220 - 99 = 121, so both stay inside the
        // range of 0 to 255.
        const QColor base = QColor::fromHsv(hue, 90 + y * 120 / image.height(), 220 - y / 30);
        for (int x = 0; x < image.width(); ++x) {
            // One random number per pixel feeds all three channels, with six separate bits for
            // each, shifted to -32 to 31. The shade grows from 0 at the left to 59 at the right.
            // The clamp is needed because a red of 220 + 31 + 59 = 310 would not fit a byte.
            const quint32 r = rng.generate();
            const int grain = int(r & 0x3F) - 32;
            const int shade = (x * 60) / image.width();
            line[x] = qRgb(std::clamp(base.red() + grain + shade, 0, 255),
                           std::clamp(base.green() + int((r >> 8) & 0x3F) - 32, 0, 255),
                           std::clamp(base.blue() + int((r >> 16) & 0x3F) - 32 - shade, 0, 255));
        }
    }
    return bench::jpegBytes(image, 92);
}

// Stands in for the system picker and answers at once with prepared files, so no dialog time
// enters the pick figure.
class BenchPicker : public ImagePicker {
public:
    QCoro::Task<std::optional<QString>> pickImage() override { co_return std::nullopt; }
    // mid() returns what there is when fewer than max files are listed.
    QCoro::Task<QStringList> pickImages(int max) override { co_return files.mid(0, max); }
    QStringList files;
};

// The floor of the pick: read and encode each file as the re-encoding does,
// into memory.
qint64 bareEncodeNs(const QStringList& files) {
    // The time covers reading, decoding and encoding of all files together. A file that cannot be
    // read or encoded gives -1, which the caller treats as a failed run.
    QElapsedTimer t;
    t.start();
    for (const QString& file : files) {
        QImageReader reader(file);
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpg");
        // The same constant the page uses; with another quality the two encode times could not be
        // compared.
        writer.setQuality(moments::kPickQuality);
        if (image.isNull() || !writer.write(image)) return -1;
    }
    return t.nsecsElapsed();
}

QJsonObject postJson(QNetworkAccessManager& net, const QString& url, const QJsonObject& body,
                     const QString& token) {
    // Sends the request and blocks in a local event loop for up to 30 seconds. A body that is not
    // a JSON object comes back as an empty object, so callers see missing values and not an error.
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QNetworkReply* reply = net.post(request, QJsonDocument(body).toJson());
    bench::waitFor([&] { return reply->isFinished(); }, 30'000);
    const QJsonObject out = QJsonDocument::fromJson(reply->readAll()).object();
    // The caller of post() has to release the reply, and deleteLater() leaves that to the event
    // loop.
    reply->deleteLater();
    return out;
}

// The floor of the uploads: the same bytes PUT to presigned addresses,
// `kInFlight` at a time; -1 when one fails.
qint64 barePutsNs(QNetworkAccessManager& net, const QString& baseUrl, const QString& token,
                  const QList<QByteArray>& bodies) {
    // The addresses are fetched one after another before the timer starts, so the floor holds
    // nothing but the transfers.
    QStringList putUrls;
    for (int i = 0; i < bodies.size(); ++i)
        putUrls << postJson(net, baseUrl + "/api/upload/direct/presign",
                            {{"category", "images"}, {"extension", "jpg"}}, token)
                       .value("data")
                       .toObject()
                       .value("putUrl")
                       .toString();
    QElapsedTimer t;
    t.start();
    // Waits for a whole batch before starting the next. With nine bodies and three in flight the
    // batches start at 0, 3 and 6; the min() keeps a shorter last batch in range.
    for (qsizetype start = 0; start < bodies.size(); start += kInFlight) {
        std::vector<QNetworkReply*> replies;
        for (qsizetype i = start; i < std::min(bodies.size(), start + kInFlight); ++i) {
            QNetworkRequest request{QUrl(putUrls.at(i))};
            request.setHeader(QNetworkRequest::ContentTypeHeader, "image/jpeg");
            replies.push_back(net.put(request, bodies.at(i)));
        }
        bench::waitFor(
            [&] {
                return std::all_of(replies.begin(), replies.end(),
                                   [](QNetworkReply* r) { return r->isFinished(); });
            },
            60'000);
        // A reply still running after the 60 second wait counts as failed, as does one with a
        // network error. The loop goes through all replies before returning, so each one is
        // released.
        bool ok = true;
        for (QNetworkReply* r : replies) {
            ok = ok && r->isFinished() && r->error() == QNetworkReply::NoError;
            r->deleteLater();
        }
        if (!ok) return -1;
    }
    return t.nsecsElapsed();
}

// Sets up one server and one set of services for all runs, then measures the page and its floors
// alternately, so that slow phases of the machine touch both. Returns the process exit code: 0, or
// 1 as soon as a step fails.
int runPublishBench() {
    // Declared first and so destroyed last: the preferences and the camera files below live in
    // this directory.
    QTemporaryDir home;
    bench::ServerThread server;
    ApiClient api(server.baseUrl());
    api.setToken(server.token);
    moments::MomentService service(api);
    UploadService uploads(api);
    Preferences prefs(home.filePath(QStringLiteral("prefs.ini")), QString());
    QNetworkAccessManager net;

    BenchPicker picker;
    qint64 totalBytes = 0;
    for (int i = 0; i < kPictures; ++i) {
        const QByteArray jpeg = cameraJpeg(i);
        const QString path = home.filePath(QStringLiteral("camera-%1.jpg").arg(i));
        QFile f(path);
        // The comma expression prints the message and then returns 1. The file closes at the end
        // of each pass, so its data is written out before the picker hands over the path.
        if (!f.open(QIODevice::WriteOnly) || f.write(jpeg) != jpeg.size())
            return std::fprintf(stderr, "cannot write %s\n", qPrintable(path)), 1;
        totalBytes += jpeg.size();
        picker.files << path;
    }
    std::printf("%d pictures %dx%d, %.1f MB in all (%.1f MB each on average)\n", kPictures,
                kCameraSize.width(), kCameraSize.height(), double(totalBytes) / 1e6,
                double(totalBytes) / 1e6 / kPictures);
    // The picker is a local object registered globally, so it is taken out again after the last
    // run.
    ImagePicker::setCurrent(&picker);

    // Holds plain pointers to the locals above, which have to outlive each page built from it.
    moments::PublishMomentContext ctx;
    ctx.service = &service;
    ctx.uploads = &uploads;
    ctx.prefs = &prefs;
    QWidget window;
    window.resize(420, 800);
    window.show();
    bench::TimedApp* app = bench::TimedApp::get();

    // One entry per run in each list, in nanoseconds.
    std::vector<qint64> pick, publish, publishLongest, encodeFloor, putFloor;
    qint64 encodedBytes = 0;
    for (int run = 0; run < kRuns; ++run) {
        // The QPointer turns null if the page is destroyed while one of its coroutines runs, which
        // makes the checks and the delete further down valid in that case too.
        QPointer<moments::PublishMomentPage> page =
            new moments::PublishMomentPage(false, ctx, &window);
        page->resize(window.size());
        page->show();
        bench::runEvents(50);
        bool published = false;
        // The lambda writes to a local of this pass by reference; the page is deleted before that
        // local goes out of scope.
        QObject::connect(page, &moments::PublishMomentPage::finished,
                         [&](bool done) { published = done; });

        QElapsedTimer t;
        t.start();
        // Runs the event loop until the coroutine ends, so the time covers the picker's answer and
        // the re-encoding.
        QCoro::waitFor(page->pickMomentImages());
        pick.push_back(t.nsecsElapsed());
        if (!page || page->images().size() != kPictures)
            return std::fprintf(stderr, "pick: %d pictures\n",
                                page ? int(page->images().size()) : -1),
                   1;
        // Copied out because the page is gone by the time these files are removed.
        const QStringList encoded = page->images();
        QList<QByteArray> bodies;
        // Reset in each run, so the size printed at the end is that of one run and not the sum of
        // five.
        encodedBytes = 0;
        for (const QString& file : encoded) {
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly)) return 1;
            bodies << f.readAll();
            encodedBytes += bodies.last().size();
        }
        page->textField()->setPlainText(QStringLiteral("周末去山里走了走 %1").arg(run));
        bench::runEvents(50);

        // Cleared before timing is switched on, and timing is switched off right after the
        // publish, so events from picking or from the floors do not count as the longest.
        app->longestNs = 0;
        app->timing = true;
        t.restart();
        QCoro::waitFor(page->submitMoment());
        publish.push_back(t.nsecsElapsed());
        app->timing = false;
        publishLongest.push_back(app->longestNs);
        // The coroutine can end without a post going out, so success is taken from the finished
        // signal and not from its return.
        if (!published) return std::fprintf(stderr, "publish did not go out (run %d)\n", run), 1;
        // The page goes away and pending events run before the floors start, so its work does not
        // slow them.
        delete page.data();
        bench::runEvents(50);

        encodeFloor.push_back(bareEncodeNs(picker.files));
        putFloor.push_back(barePutsNs(net, server.baseUrl(), server.token, bodies));
        if (encodeFloor.back() < 0 || putFloor.back() < 0)
            return std::fprintf(stderr, "floor failed (run %d)\n", run), 1;
        for (const QString& file : encoded) QFile::remove(file);
    }
    ImagePicker::setCurrent(nullptr);

    // The medians are taken separately. The whole-run row adds them up, so it is a sum of two
    // medians and not the median of the summed runs.
    const double pickMs = bench::percentileMs(pick, 0.5);
    const double encodeMs = bench::percentileMs(encodeFloor, 0.5);
    const double publishMs = bench::percentileMs(publish, 0.5);
    const double putMs = bench::percentileMs(putFloor, 0.5);
    std::printf("re-encoded at quality %d: %.1f MB in all; %d runs, p50\n", moments::kPickQuality,
                double(encodedBytes) / 1e6, kRuns);
    std::printf("%-34s %10s %10s %7s\n", "", "client", "floor", "ratio");
    std::printf("%-34s %7.1f ms %7.1f ms %6.2fx   (floor: bare QImageWriter)\n",
                "pick + re-encode 9", pickMs, encodeMs, pickMs / encodeMs);
    // The client side also asks for the upload addresses and sends the publish request, while the
    // floor has only the PUTs; part of this ratio is that extra work.
    std::printf("%-34s %7.1f ms %7.1f ms %6.2fx   (floor: bare PUTs, %d at a time)\n",
                "upload 9 + publish", publishMs, putMs, publishMs / putMs, kInFlight);
    std::printf("%-34s %7.1f ms %7.1f ms %6.2fx\n", "whole (pick to published)", pickMs + publishMs,
                encodeMs + putMs, (pickMs + publishMs) / (encodeMs + putMs));
    // A percentile of 1.0 is the largest sample.
    std::printf("longest UI-thread event while publishing: p50 %.1f ms, max %.1f ms\n",
                bench::percentileMs(publishLongest, 0.5), bench::percentileMs(publishLongest, 1.0));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt reads the variable when the application object is created, so it is set first. A value
    // already in the environment is kept, which allows a run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    setDebugLoggingEnabled(false);
    // Created before the bench runs, which fetches this same object through TimedApp::get() to
    // time its events.
    bench::TimedApp app(argc, argv);
    return runPublishBench();
}
