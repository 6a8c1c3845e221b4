// The moment card, its texts and the comment bar, as real widgets offscreen.

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>

#include "moments/moment_comment_bar.h"
#include "moments/moment_item.h"
#include "moments/moment_item_parts.h"
#include "moments/moment_text.h"
#include "platform/clock.h"
#include "platform/photo_album.h"
#include "render/media_preview_page.h"
#include "render/viewer_video.h"
#include "support/async.h"
#include "ui/navigator.h"
#include "ui/tokens.h"

namespace zelvora::test {
namespace {

using namespace moments;

// Builds moment cards and comment bars as real widgets and checks what a user would see, along
// with the text helpers behind them. Small factories make posts and media, and tests then fill in
// just the fields they care about. The card tests share a window that owns the cards and a fake
// remark lookup that logs each id it is asked for. Clock, photo album, remark lookup and remark
// cache are process-wide, so the tests install their own and put the defaults back afterwards.
Moment post(const QString& id, const QString& userId) {
    Moment m;
    m.id = id;
    m.userId = userId;
    m.userDisplayName = QStringLiteral("作者");
    return m;
}

// The media gets sort order 0 and no thumbnail; a test that needs a thumbnail sets it on the
// returned value.
MomentMedia media(const QString& type,
                  const QString& url = QStringLiteral("http://127.0.0.1/a.jpg")) {
    return MomentMedia{url, type, 0, std::nullopt};
}

// Pins both the current time and the time zone, since older posts show a calendar date and clock
// time that would otherwise differ between machines.
class MomentTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("TZ", "UTC");
        // The C library reads TZ again on this call; without it the change to the environment
        // might not take effect.
        tzset();
        Clock::setCurrent(&clock);
    }
    void TearDown() override { Clock::setCurrent(nullptr); }
    ManualClock clock{1'700'000'000'000};
};

TEST_F(MomentTextTest, TimesAsATable) {
    constexpr qint64 s = 1000, m = 60 * s, h = 60 * m, d = 24 * h;
    const qint64 now = clock.nowMs();
    struct Case {
        qint64 ago;
        QString text;
    };
    // Units round down: 61 minutes is one hour, and 6 days 23 hours is still 6 days. A negative
    // age is a post stamped five minutes in the future and reads as just now. From exactly seven
    // days the text becomes a date, with no zero in front of the day.
    const Case cases[] = {
        {59 * s, QStringLiteral("刚刚")},
        {-5 * m, QStringLiteral("刚刚")},
        {61 * s, QStringLiteral("1分钟前")},
        {61 * m, QStringLiteral("1小时前")},
        {6 * d + 23 * h, QStringLiteral("6天前")},
        // 2023-11-07 22:13:20 UTC minus exactly 7 days.
        {7 * d, QStringLiteral("11-7 22:13")},
    };
    for (const Case& c : cases) EXPECT_EQ(formatMomentTime(now - c.ago), c.text) << c.ago;
}

TEST_F(MomentTextTest, CommentContentAndImageLines) {
    struct Split {
        QString content;
        std::optional<QString> text;
        std::optional<QString> image;
    };
    // A line that is an image address leaves the text, and the last such line becomes the image,
    // so of 1.jpg and 2.gif the second is kept. The remaining lines are joined again. A blank line
    // is dropped, but the spaces around a kept line stay, as in " x ".
    const Split splits[] = {
        {"https://127.0.0.1/a.png", std::nullopt, QStringLiteral("https://127.0.0.1/a.png")},
        {"hi\nhttps://h/a.jpg\nthere", QStringLiteral("hi\nthere"),
         QStringLiteral("https://h/a.jpg")},
        {"https://h/1.jpg\nhttps://h/2.gif", std::nullopt, QStringLiteral("https://h/2.gif")},
        {"  \n x ", QStringLiteral(" x "), std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Split& c : splits) {
        const CommentParts parts = splitCommentContent(c.content);
        EXPECT_EQ(parts.text, c.text) << qPrintable(c.content);
        EXPECT_EQ(parts.imageUrl, c.image) << qPrintable(c.content);
    }
    struct Url {
        const char* line;
        bool image;
    };
    // The ending is judged without the query or fragment, in upper or lower case, and after
    // trimming outer spaces. The address must also start with http or https, so an ftp address or
    // a bare path fails even when it ends in .png.
    const Url urls[] = {
        {"https://h/p/a.PNG?x=1", true}, {"http://h/a.jpeg", true},   {" https://h/a.webp ", true},
        {"https://h/a.png.txt", false},  {"ftp://h/a.png", false},    {"h/a.png", false},
        {"https://h/a", false},          {"https://h/a.gif#f", true},
    };
    for (const Url& u : urls) EXPECT_EQ(isImageUrl(QString::fromUtf8(u.line)), u.image) << u.line;
}

// Gives each test a shown window and a remark lookup that knows one user, bob, and answers with
// nothing for everybody else. The order of ids in the lookups list is what the caching test reads.
class MomentCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The id is taken by value, so the coroutine holds its own copy for as long as it runs.
        // The lambda captures the fixture, which is why TearDown has to remove it before the
        // fixture dies.
        MomentItem::setRemarkLookup([this](QString userId) -> QCoro::Task<std::optional<QString>> {
            lookups.append(userId);
            co_return userId == QLatin1String("bob")
                ? std::optional<QString>(QStringLiteral("老鲍"))
                : std::nullopt;
        });
        // The cache outlives a single test; a remark remembered earlier would keep the next test's
        // lookup from happening.
        momentRemarkCache().clear();
        window.resize(400, 800);
        window.show();
    }
    void TearDown() override { MomentItem::setRemarkLookup({}); }
    // Makes a card as a child of the window, which deletes it later. The height is asked for only
    // after the post is set, because it depends on the content.
    MomentItem* card(const Moment& m, const QString& me = QStringLiteral("me"),
                     MomentItemCallbacks callbacks = {}) {
        auto* item = new MomentItem(&window);
        item->setMoment(m, me, std::move(callbacks));
        item->resize(380, item->heightForWidth(380));
        item->show();
        return item;
    }
    QWidget window;
    QStringList lookups;
};

TEST_F(MomentCardTest, LongTextsCollapseFromTheHundredAndFirstUnit) {
    Moment m = post("m1", "bob");
    // The limit is checked from both sides: 100 units show no toggle, 101 show one.
    m.content = QString(100, QLatin1Char('x'));
    EXPECT_FALSE(card(m)->toggleButton()->isVisibleTo(&window));
    m.content = QString(101, QLatin1Char('x'));
    MomentItem* item = card(m);
    EXPECT_TRUE(item->toggleButton()->isVisibleTo(&window));
    EXPECT_EQ(item->toggleButton()->text(), QStringLiteral("全文"));
    QTest::mouseClick(item->toggleButton(), Qt::LeftButton);
    EXPECT_TRUE(item->expanded());
    EXPECT_EQ(item->toggleButton()->text(), QStringLiteral("收起"));
    // A rebuild with the same post (a like) keeps it open.
    m.likes.append(MomentLike{"l", "x", "X", 1});
    item->setMoment(m, "me", {});
    EXPECT_TRUE(item->expanded());
}

TEST_F(MomentCardTest, GridColumnsAndViewerPositions) {
    // Indexed by n - 1. Two and four pictures go in two columns, so four make a 2 by 2 square; all
    // other counts use three.
    const int expected[] = {3, 2, 3, 2, 3, 3, 3, 3, 3};
    for (int n = 1; n <= 9; ++n) EXPECT_EQ(MomentItem::gridColumns(n), expected[n - 1]) << n;
    const QList<MomentMedia> mixed{media("IMAGE", "http://h/1.jpg"),
                                   media("VIDEO", "http://h/v.mp4"),
                                   media("IMAGE", "http://h/3.jpg")};
    // The viewer pages through pictures only. The third media is its second picture once the video
    // is skipped, so media index 2 becomes viewer index 1.
    EXPECT_EQ(MomentItem::viewerIndex(mixed, 2), 1);
    EXPECT_EQ(MomentItem::viewerUrls(mixed), (QStringList{"http://h/1.jpg", "http://h/3.jpg"}));
    MomentMedia video = media("VIDEO", "http://h/v.mp4");
    // The optional is set here but holds an empty text, which counts the same as no thumbnail: the
    // tile falls back to the video's own address.
    video.thumbnailUrl = QString();
    EXPECT_EQ(MomentMediaGrid::tileAddress(video), "http://h/v.mp4");
    video.thumbnailUrl = QStringLiteral("http://h/t.jpg");
    EXPECT_EQ(MomentMediaGrid::tileAddress(video), "http://h/t.jpg");

    Moment m = post("m1", "bob");
    for (int i = 0; i < 4; ++i) m.medias.append(media("IMAGE"));
    MomentItem* item = card(m);
    // The cells follow the card's column (the grid's width plus its 96 px of
    // insets), not the window: a wide window must not make them overflow.
    const int column = 380 + int(96 * scaledWidth(1));
    // Four pictures make two columns, so tile 1 is the right one of the first row and must start
    // past zero.
    const QRectF cell = item->mediaGrid()->tileRect(1, 380);
    EXPECT_NEAR(cell.width(), MomentItem::gridCell(column, 2), 0.5);
    EXPECT_GT(cell.left(), 0);
    window.resize(1400, 800);
    // Three and nine pictures fill their rows completely, so the last tile is also the rightmost
    // one, and its right edge shows whether the grid overflows.
    for (int n : {3, 9}) {
        Moment many = post("m2", "bob");
        for (int i = 0; i < n; ++i) many.medias.append(media("IMAGE"));
        MomentItem* wide = card(many);
        const int gridWidth = wide->mediaGrid()->width();
        ASSERT_GT(gridWidth, 0);
        const QRectF last = wide->mediaGrid()->tileRect(n - 1, gridWidth);
        EXPECT_LE(last.right(), gridWidth + 0.5) << n;
        EXPECT_NEAR(last.width(), MomentItem::gridCell(gridWidth + int(96 * scaledWidth(1)), 3),
                    0.5)
            << n;
    }
}

// A video whose address is a path on this machine must not be opened as a file. The test makes
// such a file, opens the post's media through the card, and checks that the preview reports
// failure and that saving leaves the album's video folder empty.
TEST_F(MomentCardTest, AVideoNamingALocalFileNeitherPlaysNorSaves) {
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString local = files.filePath("clip.mp4");
    QFile clip(local);
    ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
    clip.write(QByteArray(4096, 'v'));
    clip.close();
    DesktopPhotoAlbum album(files.filePath("Pictures"), files.filePath("Videos"));
    PhotoAlbum::setCurrent(&album);
    Navigator::setAnimationsEnabled(false);
    // A shared pointer runs its deleter even when it holds null, so this acts as a scope guard and
    // restores both globals on every way out, a failed ASSERT included. It is declared after the
    // album, so the album is uninstalled before it is destroyed.
    const std::shared_ptr<void> restore(nullptr, [](void*) {
        PhotoAlbum::setCurrent(nullptr);
        Navigator::setAnimationsEnabled(true);
    });
    Navigator nav;
    nav.resize(400, 800);
    nav.show();
    auto* holder = new QWidget;
    nav.resetTo(holder);
    // A peer's post, and the user's own: both came from the server.
    for (const QString& author : {QStringLiteral("bob"), QStringLiteral("me")}) {
        SCOPED_TRACE(author.toStdString());
        Moment m = post("m-video-" + author, author);
        m.medias = {media("VIDEO", local)};
        auto* item = new MomentItem(holder);
        item->setMoment(m, QStringLiteral("me"), {});
        item->openMedia(0);
        auto* preview = qobject_cast<render::MediaPreviewPage*>(nav.top());
        ASSERT_NE(preview, nullptr);
        // Failure is reported through the event loop, so the test polls for it. Saving is tried
        // only afterwards, to show that a failed preview cannot copy the file either.
        ASSERT_TRUE(waitUntil([&] { return preview->failed(); }, 5000)) << "the file played";
        await(preview->savePreviewVideoToAlbum());
        EXPECT_TRUE(QDir(files.filePath("Videos")).isEmpty()) << "the file was saved";
        // Takes the preview off again so that the second author starts from the holder page.
        nav.pop();
    }
}

// The post's owner may delete any comment on it; other users may delete only their own. The lock
// label and the delete button show on one's own post alone.
TEST_F(MomentCardTest, OwnershipDecidesDeleteLockAndCommentRights) {
    Moment mine = post("m1", "me");
    mine.visibilityType = "PRIVATE";
    const MomentComment other{"c1", "carol", "卡罗", {}, {}, "hi", 1};
    const MomentComment own{"c2", "me", "我", {}, {}, "yo", 2};
    MomentItemCallbacks deletable;
    deletable.onDelete = [] {};
    MomentItem* item = card(mine, "me", deletable);
    EXPECT_TRUE(item->privateLabel()->isVisibleTo(&window));
    EXPECT_TRUE(item->deleteButton()->isVisibleTo(&window));
    EXPECT_TRUE(item->canDeleteComment(other));

    Moment lower = mine;
    // The visibility is compared with its case: "private" in small letters shows no lock, even on
    // one's own post.
    lower.visibilityType = "private";
    EXPECT_FALSE(card(lower)->privateLabel()->isVisibleTo(&window));

    Moment theirs = post("m2", "bob");
    theirs.visibilityType = "PRIVATE";
    MomentItem* foreign = card(theirs);
    EXPECT_FALSE(foreign->privateLabel()->isVisibleTo(&window));
    EXPECT_FALSE(foreign->deleteButton()->isVisibleTo(&window));
    EXPECT_FALSE(foreign->canDeleteComment(other));
    EXPECT_TRUE(foreign->canDeleteComment(own));

    // Without a user id nothing counts as own, not even posts without an author.
    Moment anonymous = post("m3", "");
    MomentItem* nobody = card(anonymous, "");
    EXPECT_FALSE(nobody->isOwn());
    EXPECT_FALSE(nobody->canDeleteComment(other));
}

// Names and texts come from other users, so markup in them has to show as typed instead of being
// rendered.
TEST_F(MomentCardTest, CommentRowsReadPlainAndAskBeforeDeleting) {
    Moment m = post("m1", "bob");
    m.comments = {
        MomentComment{"c1", "carol", "<b>卡罗</b>", QStringLiteral("me"), std::nullopt, "hello", 1},
        MomentComment{"c2", "me", "我", {}, {}, "http://h/a.png", 2}};
    int deleted = 0;
    MomentItemCallbacks callbacks;
    callbacks.onDeleteComment = [&](const MomentComment&) { ++deleted; };
    MomentItem* item = card(m, "me", callbacks);
    ASSERT_EQ(item->commentRows().size(), 2);
    // The first comment has a reply target id but no name for it, so the row puts "Unknown" there.
    // The second is nothing but an image address, so its text ends after the colon and the picture
    // follows separately.
    EXPECT_EQ(item->commentRows().at(0)->runText(),
              QStringLiteral("<b>卡罗</b> 回复 Unknown: hello"));
    EXPECT_EQ(item->commentRows().at(1)->runText(), QStringLiteral("我:"));
    EXPECT_TRUE(item->commentRows().at(1)->hasImage());
    EXPECT_EQ(item->nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(item->textLabel()->textFormat(), Qt::PlainText);
    // Somebody else's comment on somebody else's post: no question at all.
    item->askDeleteComment(m.comments.at(0));
    EXPECT_EQ(deleted, 0);
}

TEST_F(MomentCardTest, ARecycledCardMeasuresItsNewCommentsAtOnce) {
    // The feed hands a shown card the next post and measures it right away.
    Moment bare = post("m1", "bob");
    bare.medias = {media("IMAGE"), media("IMAGE")};
    MomentItem* item = card(bare);
    // The baseline height without comments. The second post reuses the same pictures, so the rows
    // added below are what should make the card taller.
    const int without = item->heightForWidth(380);
    Moment commented = post("m2", "carol");
    commented.medias = bare.medias;
    commented.comments = {MomentComment{"c1", "bob", "鲍勃", {}, {}, "颜色真好看", 1},
                          MomentComment{"c2", "carol", "卡罗", "bob", "鲍勃", "随手拍的", 2}};
    item->setMoment(commented, "me", {});
    const int with = item->heightForWidth(380);
    ASSERT_EQ(item->commentRows().size(), 2);
    for (QWidget* row : item->commentRows()) {
        EXPECT_FALSE(row->isHidden());
        // The card must have grown by more than each single row needs. A row still hidden or not
        // laid out when the card is measured would add nothing and fail here.
        EXPECT_GT(with - without, row->heightForWidth(300)) << "a comment row measured as nothing";
    }
}

TEST_F(MomentCardTest, OneStoreLookupPerAuthor) {
    MomentItem* first = card(post("m1", "bob"));
    // The first lookup is a coroutine, so the remark appears only after the event loop has run.
    // The second card below has no wait on purpose: its remark must be there when setMoment
    // returns.
    ASSERT_TRUE(waitUntil([&] { return first->nameLabel()->text() == QStringLiteral("老鲍"); }));
    MomentItem* second = card(post("m2", "bob"));
    EXPECT_EQ(second->nameLabel()->text(), QStringLiteral("老鲍")) << "from the cache at once";
    card(post("m3", "carol"));
    ASSERT_TRUE(waitUntil([&] { return lookups.size() == 2; }));
    card(post("m4", "carol"));  // a remembered miss
    // Gives a lookup that should not happen the time to happen, so that the count checked next
    // means something.
    pump(20);
    EXPECT_EQ(lookups, (QStringList{"bob", "carol"}));
    momentRemarkCache().clear();  // a session ended
    card(post("m5", "bob"));
    ASSERT_TRUE(waitUntil([&] { return lookups.size() == 3; }));
}

TEST_F(MomentCardTest, CommentBarHintsLimitsAndEmoji) {
    QStringList sent;
    // With a reply target the hint names that person; without one it names the author of the post.
    MomentCommentBar reply(
        "m1", "鲍勃", [&](QString c) { sent << c; }, QStringLiteral("carol"),
        QStringLiteral("卡罗"));
    EXPECT_EQ(reply.hint(), QStringLiteral("回复 卡罗..."));
    MomentCommentBar bar("m1", "鲍勃", [&](QString c) { sent << c; });
    EXPECT_EQ(bar.hint(), QStringLiteral("评论 鲍勃..."));
    bar.resize(400, 120);
    bar.show();

    // Filling up to the limit is allowed; one more typed key must leave the text at 500 units.
    bar.input()->setPlainText(QString(500, QLatin1Char('a')));
    QTest::keyClicks(bar.input(), "b");
    EXPECT_EQ(bar.input()->toPlainText().size(), 500) << "the 501st unit is refused";
    // A cut never leaves half a surrogate pair.
    bar.input()->setPlainText(QString(499, QLatin1Char('a')) + QStringLiteral("😀"));
    // 499 letters and an emoji of two units make 501. Cutting at 500 would keep half of the emoji,
    // so the whole pair goes and 499 units remain.
    EXPECT_EQ(bar.input()->toPlainText().size(), 499);

    bar.input()->setPlainText("abcd");
    QTextCursor cursor = bar.input()->textCursor();
    cursor.setPosition(2);
    bar.input()->setTextCursor(cursor);
    bar.insertEmoji(QStringLiteral("😀"));
    EXPECT_EQ(bar.input()->toPlainText(), QStringLiteral("ab😀cd"));
    // Positions count UTF-16 units: the emoji went in at 2 and takes two, so the cursor ends at 4,
    // right behind it.
    EXPECT_EQ(bar.input()->textCursor().position(), 4);
    // Selects from 1 to 3 and inserts. The text goes in at the start of the selection and nothing
    // selected is replaced, unlike ordinary typing.
    cursor.setPosition(1);
    cursor.setPosition(3, QTextCursor::KeepAnchor);
    bar.input()->setTextCursor(cursor);
    bar.insertEmoji(QStringLiteral("!"));
    EXPECT_EQ(bar.input()->toPlainText(), QStringLiteral("a!b😀cd")) << "a selection stays";

    // Spaces alone do not count as a comment: the callback is not called, and the bar must not be
    // left in its sending state.
    bar.input()->setPlainText("   ");
    await(bar.sendComment());
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_FALSE(bar.sending());
    bar.chooseSticker(QVariantMap{{"name", "x"}});
    EXPECT_TRUE(sent.isEmpty()) << "a sticker without an address sends nothing";
    // The exception prefix is cut off before the message is shown to the user.
    EXPECT_EQ(MomentCommentBar::toastText("Exception: 上传失败"), QStringLiteral("上传失败"));
}

TEST_F(MomentCardTest, EmojiAreaOpensAfterTheFocusLeft) {
    ManualClock fast(1'700'000'000'000, 10);
    Clock::setCurrent(&fast);
    MomentCommentBar bar("m1", "鲍勃", [](QString) {});
    bar.show();
    // The panel does not open inside this call, so the test first checks that it is still closed
    // and then waits. The area's height reaches its full value later still, which takes a second
    // wait. Closing, by contrast, shows in the flag at once.
    bar.toggleEmojiPanel();
    EXPECT_FALSE(bar.emojiPanelOpen()) << "not at once";
    ASSERT_TRUE(waitUntil([&] { return bar.emojiPanelOpen(); }, 10'000));
    ASSERT_TRUE(waitUntil(
        [&] { return bar.emojiAreaHeight() == MomentCommentBar::kEmojiAreaHeight; }, 10'000));
    bar.toggleEmojiPanel();
    EXPECT_FALSE(bar.emojiPanelOpen());
    Clock::setCurrent(nullptr);
}

}  // namespace
}  // namespace zelvora::test
