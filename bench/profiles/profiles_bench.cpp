// The user pages and QR codes, each figure beside its floor in the same run:
//   recognising a QR code in a 4000 × 3000 photo (grey conversion and the
//   decoder) beside zxing alone on the same grey image, and the grey
//   conversion timed apart;
//   the user home page from the tap to its first frame and to its loaded
//   state against the local devserver, beside the two bare GETs it makes;
//   the banner card's first frame.
#include <benchmark/benchmark.h>
#include <qrencode.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>

// The ZXing headers look at this macro while they are being parsed, so it has to stand above the
// include.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include "app/message_banner.h"
#include "contacts/qr_dispatch.h"
#include "contacts/user_home_page.h"
#include "dev_server.h"
#include "graph/service_graph.h"
#include "net/api_client.h"
#include "store/database_service.h"
#include "support/bench_main.h"
#include "support/bench_views.h"
#include "support/frame_timing.h"
#include "support/local_server_graph.h"
#include "sync/sync_service.h"
#include "ui/navigator.h"

using namespace zelvora;

namespace {

// Draws the text as a black on white QR code. The 8 added to the width gives a light margin of
// four modules on each side, which scanners need to find the code. The invite text below is 23
// bytes and gets 25 modules, so at scale 8 the image is (25 + 8) * 8 = 264 pixels wide.
QImage qrCode(const QString& text, int scale) {
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets libqrencode choose the smallest symbol that fits, and the last argument keeps
    // upper and lower case apart. The result belongs to the caller and goes back through
    // QRcode_free.
    QRcode* code = QRcode_encodeString(bytes.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    const int side = (code->width + 8) * scale;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    // The data holds one byte per module, row by row, and its lowest bit tells dark from light.
    // The higher bits describe the kind of module, so they are masked off.
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                p.fillRect((x + 4) * scale, (y + 4) * scale, scale, scale, Qt::black);
    // Painting is ended before the image is returned, so no painter is still attached when it is
    // handed over.
    p.end();
    QRcode_free(code);
    return image;
}

// A 4000 × 3000 photo-like picture (a gradient with noise) holding a code.
const QImage& largePhoto() {
    // Built on the first call and shared afterwards. The benchmarks fetch it before their loops,
    // so building it is not timed.
    static const QImage photo = [] {
        QImage image(4000, 3000, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient g(0, 0, 4000, 3000);
        g.setColorAt(0, QColor(0x6B, 0x8E, 0x5A));
        g.setColorAt(1, QColor(0xC9, 0xB2, 0x8A));
        p.fillRect(image.rect(), g);
        // A fixed seed gives the same specks in every run. The unsigned arithmetic wraps on
        // overflow, and y is taken from higher bits than x. The 40,000 specks of 3 × 3 pixels
        // cover at most 360,000 of the 12 million pixels, or 3 %.
        quint32 seed = 7;
        for (int i = 0; i < 40000; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const int x = int(seed % 4000), y = int((seed >> 12) % 3000);
            p.fillRect(x, y, 3, 3, QColor::fromRgb(seed & 0xFFFFFF));
        }
        // Drawn after the noise so that no speck covers a module. At 264 pixels wide it ends at
        // (2864, 1964), well inside the picture.
        p.drawImage(2600, 1700, qrCode(QStringLiteral("zelvora://invite?=10003"), 8));
        return image;
    }();
    return photo;
}

void BM_QrInLargePhoto(benchmark::State& state) {
    const QImage& photo = largePhoto();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const std::optional<QString> text = contacts::decodeQrImage(photo);
        // With manual time the library reports the value given here, in seconds, so nanoseconds
        // are divided by 1e9. The check below is outside the measured span.
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        if (!text) state.SkipWithError("no code found");
    }
}
BENCHMARK(BM_QrInLargePhoto)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_FloorGreyConversion(benchmark::State& state) {
    const QImage& photo = largePhoto();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const QImage grey = photo.convertToFormat(QImage::Format_Grayscale8);
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        // Keeps the converted pixels in use so the conversion cannot be dropped, and comes after
        // the time has been taken.
        benchmark::DoNotOptimize(grey.constBits());
    }
}
BENCHMARK(BM_FloorGreyConversion)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_FloorZxingAlone(benchmark::State& state) {
    // Converted once before the loop, so the decoder is timed without the grey conversion.
    const QImage grey = largePhoto().convertToFormat(QImage::Format_Grayscale8);
    ZXing::DecodeHints hints;
    // Limits the search to QR codes; otherwise the decoder would also spend time looking for other
    // barcode formats.
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        // The view borrows the pixels and copies nothing, so the grey image has to outlive it. The
        // row stride is passed along because QImage may pad its rows.
        const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(),
                                    ZXing::ImageFormat::Lum, int(grey.bytesPerLine()));
        const ZXing::Results results = ZXing::ReadBarcodes(view, hints);
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        if (results.empty()) state.SkipWithError("no code found");
    }
}
BENCHMARK(BM_FloorZxingAlone)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// --- the user home page ---------------------------------------------------

// alice and her friend bob.
struct HomeServer : bench::LocalServerGraph {
    QString bob;
    HomeServer()
        : bench::LocalServerGraph([](bench::LocalServerGraph& s) {
              // Runs as the setup step given to the base class. The base is constructed before the
              // member, so the user exists by the time the id of bob is looked up.
              s.server.addFriendship(
                  s.alice, s.server.addUser(QStringLiteral("bob"), QStringLiteral("secret-pass"),
                                            QStringLiteral("王大伟")));
          }),
          bob(server.userIdByName(QStringLiteral("bob"))) {}
};

void BM_UserHomeTapToFirstFrameAndLoaded(benchmark::State& state) {
    HomeServer s;
    Navigator::setAnimationsEnabled(false);
    std::vector<qint64> first, loaded;
    for (auto _ : state) {
        // Without this, a later iteration could be answered from what an earlier one fetched.
        s.graph->api->clearCache();
        // A fresh window is shown and given time to settle before the timer starts, so its own
        // first paint is not charged to the page.
        auto window = std::make_unique<QWidget>();
        window->resize(1000, 760);
        window->show();
        bench::runEvents(5);
        QElapsedTimer t;
        t.start();
        auto* page = new contacts::UserHomePage({}, s.bob, false, s.graph->sync.get());
        // Attached before any events run, so a load that finishes during the first paint is still
        // recorded.
        QSignalSpy done(page, &contacts::UserHomePage::loaded);
        bench::showUntilPainted(page, window.get());
        // The timer keeps running after this reading, so the loaded time includes the first frame.
        // The iteration time is the loaded one.
        first.push_back(t.nsecsElapsed());
        bench::waitFor([&] { return done.count() > 0; });
        QApplication::processEvents();  // the loaded state's frame
        loaded.push_back(t.nsecsElapsed());
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
    state.counters["first_frame_p50_ms"] = bench::percentileMs(first, 0.5);
    state.counters["loaded_p50_ms"] = bench::percentileMs(loaded, 0.5);
    // With 30 iterations, p99 rests on the one or two slowest samples.
    state.counters["loaded_p99_ms"] = bench::percentileMs(loaded, 0.99);
}
BENCHMARK(BM_UserHomeTapToFirstFrameAndLoaded)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(30);

void BM_FloorTwoBareGets(benchmark::State& state) {
    HomeServer s;
    for (auto _ : state) {
        s.graph->api->clearCache();
        QElapsedTimer t;
        t.start();
        // Both requests are started before either is waited for, so they overlap and the total is
        // close to the slower one, not the sum.
        auto user = s.graph->api->getUser(s.bob);
        auto check = s.graph->api->get(QStringLiteral("/api/friend/check/") + s.bob);
        QCoro::waitFor(std::move(user));
        QCoro::waitFor(std::move(check));
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_FloorTwoBareGets)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

// --- the banner card ----------------------------------------------------------

void BM_BannerCardFirstFrame(benchmark::State& state) {
    QWidget host;
    host.resize(1200, 200);
    host.show();
    bench::runEvents(5);
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        BannerContent content{QStringLiteral("王大伟"), QString(),
                              QStringLiteral("[红包] 恭喜发财")};
        content.highlight = true;
        auto* card = new MessageBannerCard(content, {}, {}, &host);
        card->show();
        // grab() renders the card at once, without waiting for the event loop, so the time covers
        // building, laying out and painting it.
        const QPixmap frame = card->grab();
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(frame.cacheKey());
        // Deleted after the time is stored, so teardown is not measured and cards do not pile up
        // on the host.
        delete card;
    }
}
BENCHMARK(BM_BannerCardFirstFrame)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(50);

}  // namespace

int main(int argc, char** argv) {
    return zelvora::bench::runTimedBenchmarks(argc, argv);
}
