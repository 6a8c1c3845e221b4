// The me tab and its pages, each figure beside its floor in the same run:
//   the me tab from creation to its first frame (the wide layout builds it
//   anew on each selection) beside an empty widget of the same size;
//   the QR code page's save (the 400-unit code drawn, the card rendered,
//   encoded and written) beside libqrencode plus QImage::save alone;
//   a profile save from "保存" to the editor's leaving against the local
//   devserver beside one bare POST.
#include <benchmark/benchmark.h>
#include <qrencode.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>

#include "account/account_api.h"
#include "dev_server.h"
#include "graph/service_graph.h"
#include "net/api_client.h"
#include "net/node_service.h"
#include "net/upload_service.h"
#include "net/websocket_service.h"
#include "platform/photo_album.h"
#include "platform/preferences.h"
#include "settings/card_image_saver.h"
#include "settings/edit_profile_page.h"
#include "settings/me_tab.h"
#include "settings/my_qr_code_page.h"
#include "store/database_service.h"
#include "support/bench_main.h"
#include "support/bench_views.h"
#include "support/frame_timing.h"
#include "support/local_server_graph.h"
#include "sync/sync_service.h"
#include "ui/navigator.h"

using namespace zelvora;

namespace {

// alice with her profile, and an upload service.
struct MeServer : bench::LocalServerGraph {
    // Built on the graph's api, so it lives in the derived struct: members here are destroyed
    // before the base and its graph.
    std::unique_ptr<UploadService> uploads;
    // Seeds the current user by hand. BM_ProfileSaveRoundTrip dereferences sync->currentUser(), so
    // this has to run before an editor is built.
    MeServer() {
        uploads = std::make_unique<UploadService>(*graph->api);
        graph->sync->setCurrentUser(QJsonObject{{"id", alice},
                                                {"username", "alice"},
                                                {"displayName", QStringLiteral("林小雨")},
                                                {"gender", 1},
                                                {"bio", QStringLiteral("热爱生活")}});
    }
};

// Creation to first frame of the widget `make` builds, in a 400 × 800 window.
template <typename Make>
void firstFrame(benchmark::State& state, Make make) {
    std::vector<qint64> frames;
    for (auto _ : state) {
        // A fresh window each round, shown and settled before the clock starts, so that opening
        // the window stays out of the figure.
        auto window = std::make_unique<QWidget>();
        window->resize(400, 800);
        window->show();
        bench::runEvents(5);
        QElapsedTimer t;
        t.start();
        // make() is evaluated as an argument, after t.start(), so the widget's construction is
        // part of the time.
        bench::showUntilPainted(make(), window.get());
        frames.push_back(t.nsecsElapsed());
        // Manual time is given in seconds: 16,000,000 ns become 0.016. Without it the window setup
        // above would be counted too.
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
    // Percentiles are taken over the whole run, with one entry per iteration. With 40 frames the
    // p99 sits at or next to the slowest one.
    state.counters["p50_ms"] = bench::percentileMs(frames, 0.5);
    state.counters["p99_ms"] = bench::percentileMs(frames, 0.99);
}

void BM_MeTabFirstFrame(benchmark::State& state) {
    // Static, so the server and graph are built once, before the loop, and reused if the function
    // is entered again.
    static MeServer s;
    firstFrame(state, [&] {
        return new settings::MeTab(*s.graph->sync, NodeService::instance(), *s.graph->prefs);
    });
}
BENCHMARK(BM_MeTabFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);

void BM_FloorEmptyWidgetFirstFrame(benchmark::State& state) {
    firstFrame(state, [] {
        auto* w = new QWidget;
        // Makes the otherwise empty widget fill its own rectangle, so the floor includes one real
        // paint.
        w->setAutoFillBackground(true);
        return w;
    });
}
BENCHMARK(BM_FloorEmptyWidgetFirstFrame)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(40);

void BM_QrCardSave(benchmark::State& state) {
    static MeServer s;
    QTemporaryDir out;
    DesktopPhotoAlbum album(out.filePath("Pictures"), out.filePath("Videos"));
    // The album is a local that is current only for this run; its folders lie in the temporary
    // directory, which removes the saved cards at the end.
    PhotoAlbum::setCurrent(&album);
    auto window = std::make_unique<QWidget>();
    window->resize(400, 800);
    // The window is the parent and deletes the page.
    auto* page = new settings::MyQrCodePage(false, *s.graph->sync, window.get());
    page->setGeometry(window->rect());
    window->show();
    bench::runEvents(20);
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        page->saveMyQrImage();
        // The save goes on after saveMyQrImage() returns, so the clock runs until the saver is
        // idle. This also keeps one round's save from overlapping the next.
        bench::waitFor([&] { return !page->saver().isSaving(); });
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
    // Must come before the local album goes out of scope, or the current album would be a dangling
    // pointer.
    PhotoAlbum::setCurrent(nullptr);
}
BENCHMARK(BM_QrCardSave)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

void BM_FloorQrencodeAndImageSave(benchmark::State& state) {
    QTemporaryDir out;
    int n = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const QByteArray text = QByteArrayLiteral("http://127.0.0.1:8080/invite?=10001");
        // Version 0 lets the library pick the smallest code that fits. These 35 bytes exceed the
        // 32 that version 2 holds at level L, so it takes version 3, 29 modules wide.
        QRcode* code = QRcode_encodeString(text.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
        QImage image(400, 400, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        // Leaves a 10-pixel margin on each side: with 29 modules m is about 13.1, and the last one
        // ends at 10 + 29 × 13.1 = 390.
        const double m = 380.0 / code->width;
        // Row by row through the module bytes; only the lowest bit says whether a module is dark.
        for (int y = 0; y < code->width; ++y)
            for (int x = 0; x < code->width; ++x)
                if (code->data[y * code->width + x] & 1)
                    p.fillRect(QRectF(10 + x * m, 10 + y * m, m, m), Qt::black);
        // The painter has to let go of the image before it is saved, and the code is freed only
        // after its last module was read.
        p.end();
        QRcode_free(code);
        // The counter gives each round a new file, so no round overwrites an earlier one.
        image.save(out.filePath(QStringLiteral("floor_%1.png").arg(n++)), "PNG");
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_FloorQrencodeAndImageSave)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(30);

void BM_ProfileSaveRoundTrip(benchmark::State& state) {
    static MeServer s;
    Navigator::setAnimationsEnabled(false);
    Navigator nav;
    nav.resize(400, 800);
    // A blank page at the bottom of the stack: depth is 1 without the editor and 2 with it.
    nav.resetTo(new QWidget);
    nav.show();
    int n = 0;
    for (auto _ : state) {
        auto* page = new settings::EditProfilePage(
            *s.graph->sync->currentUser(), false, *s.graph->sync,
            settings::EditProfilePage::Services{*s.graph->api, *s.uploads, *s.graph->prefs});
        nav.push(slideUpRoute(page));
        bench::runEvents(5);
        // The counter makes the nickname different in each round (林小雨0, 林小雨1, and so on).
        page->nicknameField()->setText(QStringLiteral("林小雨%1").arg(n++));
        QElapsedTimer t;
        t.start();
        page->saveButton()->click();
        // Depth falls back to 1 when the editor leaves, which ends the timed span.
        bench::waitFor([&] { return nav.depth() == 1; });
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_ProfileSaveRoundTrip)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

void BM_FloorBarePost(benchmark::State& state) {
    static MeServer s;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        // With an empty body, what remains is the request, the server's handling and the reply.
        QCoro::waitFor(s.graph->api->post(QStringLiteral("/api/user/update"), QJsonObject{}));
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_FloorBarePost)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
    return zelvora::bench::runTimedBenchmarks(argc, argv);
}
