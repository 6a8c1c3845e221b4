// Players end with their viewer: after a video was shown and the viewer
// closed, no player object and none of its threads stay behind.

#include <gtest/gtest.h>

#include <QDir>
#include <QPointer>

#include "media_support.h"
#include "render/image_viewer_page.h"
#include "render/media_preview_page.h"
#include "render/viewer_video.h"
#include "ui/navigator.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

int threadCount() {
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

class ViewerThreadsTest : public ::testing::Test, public MediaServerFixture {
protected:
    void SetUp() override {
        shown = std::make_unique<ShownNavigator>(QSize(1000, 700));
        clip = server.putObject("v/clip.mp4", DevServer::mediaFixture("clip.mp4"), "video/mp4");
    }
    void TearDown() override { shown.reset(); }

    // Shows the clip in the chat viewer until it plays, then closes it.
    void playInViewer() {
        auto* viewer = new render::ImageViewerPage(
            {render::MediaItem{clip, true, QStringLiteral("v1"), std::nullopt}}, 0);
        shown->nav->push(Route{viewer, RouteTransition::none});
        QPointer<render::ViewerVideo> video(viewer->player(0));
        EXPECT_TRUE(video);
        EXPECT_TRUE(waitUntil([&] { return video && video->isPlaying(); }, 30'000))
            << "the clip never played";
        pump(300);
        QPointer<QWidget> page(viewer);
        viewer->closeViewer();
        EXPECT_TRUE(video.isNull()) << "the player outlived the closing";
        pump(50);
        EXPECT_TRUE(page.isNull()) << "the closed viewer stayed";
    }
    // The same in the moments preview page.
    void playInPreview() {
        auto* preview = new render::MediaPreviewPage(clip, true);
        shown->nav->push(Route{preview, RouteTransition::none});
        QPointer<render::ViewerVideo> video(preview->player());
        EXPECT_TRUE(video);
        EXPECT_TRUE(waitUntil([&] { return video && video->isPlaying(); }, 30'000))
            << "the clip never played";
        pump(300);
        QPointer<QWidget> page(preview);
        preview->closePreview();
        EXPECT_TRUE(video.isNull()) << "the player outlived the closing";
        pump(50);
        EXPECT_TRUE(page.isNull()) << "the closed preview stayed";
    }
    bool threadsBackTo(int baseline) {
        // Idle pool threads of other parts (network, image decoding) may take
        // up to their 30 s expiry to go.
        return waitUntil([&] { return threadCount() <= baseline; }, 60'000);
    }
    std::unique_ptr<ShownNavigator> shown;
    QString clip;
};

TEST_F(ViewerThreadsTest, PlayersAndTheirThreadsEndWhenTheViewerCloses) {
    // The first video starts what the process keeps for any later one
    // (audio and media back ends); what is left after it is the baseline.
    playInViewer();
    pump(1000);
    const int baseline = threadCount();

    for (int round = 0; round < 2; ++round) {
        playInViewer();
        playInPreview();
    }
    EXPECT_TRUE(threadsBackTo(baseline + 2))
        << "threads: " << threadCount() << " after closing, " << baseline << " before";
}

}  // namespace
