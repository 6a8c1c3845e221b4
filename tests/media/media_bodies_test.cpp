// Picture, video and sticker bodies: what they read of a message, how they
// size and paint, what a tap opens, and the pictures they load through the
// cache from the devserver.

#include "render/media_bodies.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include "media_support.h"
#include "render/content_type.h"
#include "render/image_viewer_page.h"
#include "render/message_bubble.h"
#include "render/message_content_builder.h"
#include "render/recording_host.h"
#include "ui/font_scale_settings.h"
#include "ui/helpers.h"
#include "ui/navigator.h"
#include "ui/network_image.h"
#include "ui/tokens.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

// Checks media messages in two steps: the plain functions that read a message record, then whole
// bubbles painted and clicked in a window with a navigator. The records built here carry their
// content as JSON text inside a string, the form the readers have to parse. The bubble tests
// register the media bodies with a shared builder, create bubbles on one page, and paint them
// until the pictures loaded from the local server have settled. Taps are judged by whether the
// navigator's top page is the viewer. Window scale, text scale and navigator are process-wide, so
// each test sets them up and puts them back.
QJsonObject mediaRecord(const QJsonObject& fields, const QJsonObject& content, int type = 1) {
    QJsonObject m = fields;
    m.insert("contentType", type);
    m.insert("content", QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact)));
    return m;
}

TEST(MediaReaders, DisplayAddressSizeThumbnailAndHeroTags) {
    const QString storage = QStringLiteral("https://b.oss-cn.aliyuncs.com/p/1.jpg");
    const QString suffix =
        QStringLiteral("?x-oss-process=image/resize,m_lfit,w_400,h_400/quality,q_80");
    struct DisplayCase {
        const char* name;
        QJsonObject content;
        QString url;
        QString shown;
    };
    // A thumbnail wins if it is not empty; an empty one counts as missing. Only web addresses on
    // the storage host get the resize suffix: the last case has the host's domain in its file name
    // and still comes back unchanged, because it is a local path.
    const DisplayCase display[] = {
        {"thumbnail", {{"thumbnailUrl", "https://t/1.jpg"}}, storage, "https://t/1.jpg"},
        {"empty thumbnail, storage", {{"thumbnailUrl", ""}}, storage, storage + suffix},
        {"storage with a query", {}, storage + "?v=2", storage + "?v=2" + suffix},
        {"elsewhere", {}, "http://example.invalid/a.jpg", "http://example.invalid/a.jpg"},
        {"local path", {}, "/home/me/aliyuncs.com.jpg", "/home/me/aliyuncs.com.jpg"},
    };
    for (const DisplayCase& c : display)
        EXPECT_EQ(render::imageDisplayUrl(mediaRecord({}, c.content), c.url), c.shown) << c.name;

    struct SizeCase {
        QJsonObject content;
        std::optional<QSizeF> size;
    };
    // Both sides must be there, be JSON numbers and be above zero, otherwise there is no size at
    // all. A half-known size is not filled in, and the text "800" is not converted.
    const SizeCase sizes[] = {
        {{{"width", 800}, {"height", 600}}, QSizeF(800, 600)},
        {{{"width", 80.5}, {"height", 60}}, QSizeF(80.5, 60)},
        {{{"width", 0}, {"height", 600}}, std::nullopt},
        {{{"width", 800}}, std::nullopt},
        {{{"width", -1}, {"height", 600}}, std::nullopt},
        {{{"width", "800"}, {"height", 600}}, std::nullopt},
    };
    for (const SizeCase& c : sizes)
        EXPECT_EQ(render::readMediaSize(mediaRecord({}, c.content)), c.size)
            << QJsonDocument(c.content).toJson().toStdString();
    // Content that does not parse reads as having no fields, so the readers return nothing instead
    // of failing.
    QJsonObject notJson{{"content", "not json"}, {"contentType", 1}};
    EXPECT_FALSE(render::readMediaSize(notJson));
    EXPECT_FALSE(render::videoThumbnailOf(notJson));
    EXPECT_EQ(render::videoThumbnailOf(mediaRecord({}, {{"thumbnail", "t.jpg"}}, 3)), "t.jpg");
    EXPECT_FALSE(render::videoThumbnailOf(mediaRecord({}, {{"thumbnail", 5}}, 3)));

    // A numeric id is written out as text. Without an id the address itself serves as the tag,
    // with no prefix.
    EXPECT_EQ(render::imageHeroTag(mediaRecord({{"id", 123}}, {}), "u"), "img_123");
    EXPECT_EQ(render::imageHeroTag(mediaRecord({}, {}), "u"), "u");
    EXPECT_EQ(render::stickerHeroTag(mediaRecord({{"id", "s1"}}, {}, 8), "u"), "sticker_s1");
    // An address that starts with two slashes gets https in front; one that already has a scheme
    // keeps it, even plain http.
    EXPECT_EQ(render::stickerNetworkUrl("//cdn/s.png"), "https://cdn/s.png");
    EXPECT_EQ(render::stickerNetworkUrl("http://cdn/s.png"), "http://cdn/s.png");
    EXPECT_TRUE(render::isRemoteStickerUrl("//cdn/s.png"));
    EXPECT_FALSE(render::isRemoteStickerUrl("cdn/s.png"));
}

TEST(MediaReaders, UploadProgressLabelsAndWhoMayNameLocalFiles) {
    struct Case {
        double progress;
        const char* label;
    };
    // The percentage is cut off, not rounded: 0.999 gives 99%, so 100% does not show before the
    // upload is done. Values outside 0 to 1 are clamped, as 1.7 and -0.2 show.
    for (const Case& c : {Case{0.424, "42%"}, Case{0.999, "99%"}, Case{0, "0%"}, Case{1.7, "100%"},
                          Case{-0.2, "0%"}})
        EXPECT_EQ(render::UploadProgressOverlay{c.progress}.label(), c.label) << c.progress;

    EXPECT_EQ(render::uploadingProgress(mediaRecord({{"uploadProgress", 0.5}}, {})), 0.5);
    // A progress of 1 means the upload is over and reads the same as no progress at all.
    EXPECT_FALSE(render::uploadingProgress(mediaRecord({{"uploadProgress", 1.0}}, {})));
    EXPECT_FALSE(render::uploadingProgress(mediaRecord({}, {})));

    struct LocalCase {
        QJsonObject fields;
        bool may;
    };
    // The message must be the user's own and also be unsent, shown either by the very large seqId
    // or by an unfinished upload. A missing isMe counts as someone else's, so upload progress
    // alone does not open a local file.
    const LocalCase local[] = {
        {{{"isMe", true}, {"seqId", 9007199254740991.0}}, true},
        {{{"isMe", true}, {"seqId", 12}, {"uploadProgress", 0.3}}, true},
        {{{"isMe", true}, {"seqId", 12}}, false},
        {{{"isMe", false}, {"seqId", 9007199254740991.0}}, false},
        {{{"seqId", 12}, {"uploadProgress", 0.3}}, false},
    };
    for (const LocalCase& c : local)
        EXPECT_EQ(render::mayShowLocalMedia(mediaRecord(c.fields, {})), c.may)
            << QJsonDocument(c.fields).toJson().toStdString();
}

class MediaBodies : public ::testing::Test, public MediaServerFixture {
protected:
    void SetUp() override {
        render::registerMediaBodies(render::MessageContentBuilder::instance());
        // Without animations a push or pop takes effect at once, so the tests can read the top
        // page right after a click.
        Navigator::setAnimationsEnabled(false);
        window.resize(1200, 800);
        nav = new Navigator(&window);
        nav->resize(window.size());
        page = new QWidget;
        nav->push(Route{page, RouteTransition::none});
        window.show();
        navigatorKey().setNavigator(nav);
        // The expected sizes below depend on this: half of a 1200 wide window is the 600 that
        // limits a picture's width.
        ScreenScale::instance().setWindowSize(QSizeF(window.size()));
    }
    void TearDown() override {
        // The key outlives the test while the navigator goes with the window, so it must not keep
        // pointing there.
        navigatorKey().setNavigator(nullptr);
        for (int t :
             {render::ContentType::image, render::ContentType::video, render::ContentType::sticker})
            render::MessageContentBuilder::instance().unregisterBody(t);
        Navigator::setAnimationsEnabled(true);
        // The sticker test changes the text scale. Resetting it here also covers a test that stops
        // early at a failed ASSERT.
        FontScaleSettings::instance().setValue(1.0);
    }
    render::MessageBubble* bubble(const QJsonObject& message, const render::MediaList& media = {}) {
        render::BubbleInputs in;
        in.message = message;
        in.conversation = QJsonObject{{"id", "c1"}, {"type", 0}, {"avatar", ""}};
        in.mediaList = media;
        auto* b = new render::MessageBubble(in, &host, page);
        // The bubble gets the height it asks for at this width, so that its content rectangle is
        // real and can be clicked. It belongs to the page, and a test need not delete it.
        b->setGeometry(0, 0, 760, b->heightForWidth(760));
        b->show();
        return b;
    }
    template <typename Body>
    Body* bodyOf(render::MessageBubble* b) {
        // Gives null when the bubble shows another kind of body. The waits below look the body up
        // on every try instead of keeping a pointer, so they hold even if a new layout replaces
        // it.
        return dynamic_cast<Body*>(b->bubbleLayout().content());
    }
    // Paints until the body's picture has settled.
    bool settles(render::MessageBubble* b) {
        return waitUntil(
            [&] {
                // The painting is part of the condition: a picture that has not been asked for yet
                // is not loading either, so the empty state is ruled out below. Ready and failed
                // both count as settled.
                b->grab();
                auto* body = dynamic_cast<render::MediaBody*>(b->bubbleLayout().content());
                return body && !body->image().isLoading() &&
                       body->image().state() != ui::NetworkImage::State::empty;
            },
            20'000);
    }
    render::ImageViewerPage* viewer() const {
        // Null whenever the top page is something else, so this also tells whether a viewer is
        // open.
        return qobject_cast<render::ImageViewerPage*>(nav->top());
    }

    QWidget window;
    Navigator* nav = nullptr;
    QWidget* page = nullptr;
    RecordingHost host;
};

TEST_F(MediaBodies, APictureLoadsOnceThroughTheCacheAndTakesItsOwnShapeWithoutASize) {
    const QString url =
        server.putObject("p/wide.png", encodedImage(QSize(400, 100), "png"), "image/png");
    const int uiDecodes = ui::NetworkImageLoader::decodesOnUiThread();
    auto* first = bubble(mediaRecord({{"id", "m1"}}, {{"url", url}}));
    QSignalSpy grew(first, &render::MessageBubble::heightChanged);
    auto* second = bubble(mediaRecord({{"id", "m2"}}, {{"url", url}}));
    auto* image = bodyOf<render::ImageBubble>(first);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), QSizeF(150, 150));  // the loading box
    EXPECT_EQ(image->heroTag(), "img_m1");
    ASSERT_TRUE(settles(first));
    ASSERT_TRUE(settles(second));
    EXPECT_EQ(objectGets(server, "p/wide.png"), 1);
    EXPECT_EQ(ui::NetworkImageLoader::decodesOnUiThread(), uiDecodes);
    // Without a size in the content it takes the picture's, inside 200 units high.
    ASSERT_TRUE(waitUntil([&] {
        auto* body = bodyOf<render::ImageBubble>(first);
        // 400 × 100 is within both limits, so the picture keeps its natural size.
        return body && body->size() == QSizeF(400, 100);
    }));
    EXPECT_GE(grew.count(), 1);  // the list lays the row out again

    // A size in the content sets the shape at once: half the window wide at most.
    auto* sized =
        bubble(mediaRecord({{"id", "m3"}}, {{"url", url}, {"width", 4000}, {"height", 1000}}));
    // The shape is 4 to 1, and the width is cut from 4000 to 600, so the height becomes 150. No
    // load is awaited: the size comes from the content alone.
    EXPECT_EQ(bodyOf<render::ImageBubble>(sized)->size(), QSizeF(600, 150));
    auto* tall =
        bubble(mediaRecord({{"id", "m4"}}, {{"url", url}, {"width", 100}, {"height", 1000}}));
    // For a tall picture the height limit applies first. One pixel of tolerance allows for
    // rounding in the scaling.
    EXPECT_NEAR(bodyOf<render::ImageBubble>(tall)->size().height(), scaledHeight(200), 1);

    // A missing picture shows the error box.
    auto* missing = bubble(
        mediaRecord({{"id", "m5"}}, {{"url", QString(server.origin() + "/objects/p/none.png")}}));
    // A failed load settles as well, so this wait ends without a picture.
    ASSERT_TRUE(settles(missing));
    EXPECT_TRUE(bodyOf<render::ImageBubble>(missing)->image().failed());
}

TEST_F(MediaBodies, LocalFilesShowOnlyForTheUsersOwnUnconfirmedMessages) {
    const QString path = dir.path() + QStringLiteral("/mine.png");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(encodedImage(QSize(30, 20), "png"));
    file.close();
    struct Case {
        const char* name;
        QJsonObject fields;
        bool shown;
    };
    // The path is the same in all cases and only the message fields differ. The second and third
    // share seqId 4: the upload in progress is what lets the file be read.
    const Case cases[] = {
        {"own, sending",
         {{"isMe", true}, {"seqId", 9007199254740991.0}, {"clientMessageId", "c1"}},
         true},
        {"own, uploading", {{"isMe", true}, {"seqId", 4}, {"uploadProgress", 0.5}}, true},
        {"own, confirmed", {{"isMe", true}, {"seqId", 4}, {"id", "s4"}}, false},
        {"a peer's", {{"isMe", false}, {"seqId", 5}, {"id", "s5"}}, false},
    };
    for (const Case& c : cases) {
        auto* b = bubble(mediaRecord(c.fields, {{"url", path}}));
        ASSERT_TRUE(settles(b)) << c.name;
        EXPECT_EQ(bodyOf<render::ImageBubble>(b)->image().state() == ui::NetworkImage::State::ready,
                  c.shown)
            << c.name;
    }
}

TEST_F(MediaBodies, UploadingBodiesIgnoreTapsAndFinishedOnesOpenTheViewerAtTheirItem) {
    const QString url =
        server.putObject("p/a.png", encodedImage(QSize(40, 40), "png"), "image/png");
    // The items' addresses differ from the message's on purpose. The message m2 carries the plain
    // address, which belongs to the first item, yet the viewer must open at the second, so items
    // are matched by message id.
    const render::MediaList media{{url, false, "m1", std::nullopt},
                                  {url + "?2", true, "m2", QString(url)},
                                  {url + "?3", false, "m3", std::nullopt}};
    struct Case {
        QJsonObject fields;
        int type;
        bool tappable;
        bool playMark;
    };
    // An upload at 0.999 still blocks the tap and hides the play mark; at 1.0 the message behaves
    // like one without any progress.
    const Case cases[] = {
        {{{"id", "m1"}, {"uploadProgress", 0.424}}, 1, false, false},
        {{{"id", "m1"}, {"uploadProgress", 1.0}}, 1, true, false},
        {{{"id", "m2"}, {"uploadProgress", 0.999}}, 3, false, false},
        {{{"id", "m2"}, {"uploadProgress", 1.0}}, 3, true, true},
        {{{"id", "m2"}}, 3, true, true},
    };
    for (const Case& c : cases) {
        auto* b = bubble(mediaRecord(c.fields, {{"url", url}}, c.type), media);
        const QRect content = b->contentRect();
        QTest::mouseClick(b, Qt::LeftButton, {}, content.center());
        EXPECT_EQ(viewer() != nullptr, c.tappable)
            << QJsonDocument(c.fields).toJson().toStdString();
        if (auto* video = bodyOf<render::VideoBubble>(b)) {
            EXPECT_EQ(video->showsPlayMark(), c.playMark);
        }
        if (render::ImageViewerPage* v = viewer()) {
            EXPECT_EQ(v->items(), media);
            EXPECT_EQ(v->index(), c.type == 3 ? 1 : 0);
            // Back to the page, or the next case would find this viewer still open and take it for
            // its own.
            nav->pop();
        }
        b->grab();  // the overlay and the play mark paint
        delete b;
    }
    // An item missing from the list: a one-item list of the message's own.
    auto* lone = bubble(mediaRecord({{"id", "m9"}}, {{"url", url}}), media);
    QTest::mouseClick(lone, Qt::LeftButton, {}, lone->contentRect().center());
    ASSERT_NE(viewer(), nullptr);
    // Stops here if the list is empty, since the next lines read its first item.
    ASSERT_EQ(viewer()->items().size(), 1);
    EXPECT_EQ(viewer()->items().first().url, url);
    EXPECT_EQ(viewer()->items().first().messageId, "m9");
    nav->pop();
    // The keyboard opens it as well.
    auto* keyed = bubble(mediaRecord({{"id", "m3"}}, {{"url", url}}), media);
    ASSERT_EQ(keyed->controlCount(), 2);  // the avatar and the picture
    // Control 0 is the avatar, so the picture is 1. The message is m3, the third item, hence index
    // 2 below.
    keyed->activateControl(1);
    ASSERT_NE(viewer(), nullptr);
    EXPECT_EQ(viewer()->index(), 2);
}

TEST_F(MediaBodies, AStickerFitsItsSquareByTheTextScaleAndAnimates) {
    struct Case {
        double textScale;
        double side;
    };
    // Text at twice the size halves the side from 160 to 80, while smaller text does not enlarge
    // it: at 0.8 it stays 160 and does not grow to 200.
    for (const Case& c : {Case{2.0, 80}, Case{0.8, 160}, Case{1.0, 160}}) {
        FontScaleSettings::instance().setValue(c.textScale);
        EXPECT_DOUBLE_EQ(render::StickerBubble::sideLimit(), scaledWidth(c.side)) << c.textScale;
    }
    // The loop leaves the scale at its last value; the size check further down expects the normal
    // one.
    FontScaleSettings::instance().setValue(1.0);
    const QString gif =
        server.putObject("s/wave.gif", DevServer::mediaFixture("wave.gif"), "image/gif");
    auto* b = bubble(mediaRecord({{"id", "s1"}}, {{"url", gif}}, 8));
    auto* sticker = bodyOf<render::StickerBubble>(b);
    ASSERT_NE(sticker, nullptr);
    EXPECT_EQ(sticker->heroTag(), "sticker_s1");
    EXPECT_EQ(b->controlCount(), 1);  // no tap action: the avatar only
    ASSERT_TRUE(settles(b));
    ASSERT_TRUE(waitUntil([&] {
        // Painted on every try, so that a change of size after the load can take effect before the
        // width is compared with the limit.
        b->grab();
        auto* body = bodyOf<render::StickerBubble>(b);
        return body && body->image().isAnimating() &&
               body->size().width() <= render::StickerBubble::sideLimit();
    }));
    // A local name from a peer is not read: the error box.
    auto* peerLocal = bubble(mediaRecord({{"id", "s2"}}, {{"url", "/etc/hostname"}}, 8));
    ASSERT_TRUE(settles(peerLocal));
    EXPECT_TRUE(bodyOf<render::StickerBubble>(peerLocal)->image().failed());
    // The sticker's error box has a fixed size of its own, which does not depend on the file that
    // was refused.
    EXPECT_EQ(bodyOf<render::StickerBubble>(peerLocal)->size(), QSizeF(120, 120));
}

}  // namespace
