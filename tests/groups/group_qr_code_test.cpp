// The group QR page against the real devserver: the code it draws decodes to
// the invitation link, and the card saves as a PNG file.

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <memory>

#include "contacts/qr_dispatch.h"
#include "group_fixture.h"
#include "groups/group_qr_code_page.h"
#include "platform/photo_album.h"
#include "settings/qr_code_view.h"
#include "ui/font_scale_settings.h"
#include "ui/widgets/avatar_view.h"

namespace zelvora::test {
namespace {

// Runs the QR page with a real desktop album pointed at a temporary folder, so that a saved card
// can be read back from disk. The album pointer and the font scale are shared by the whole process
// and are put back after each test.
class GroupQrCodeTest : public GroupFixture {
protected:
    void SetUp() override {
        // Requests keep their real limits: a limit shrunk a hundredfold ends
        // the invitation-code request as timed out on a busy machine.
        clock.setDelayDivisor(1);
        // The divisor is set before the base fixture starts, so anything begun in there already
        // runs with the real limits.
        GroupFixture::SetUp();
        ASSERT_TRUE(folders.isValid());
        useAlbum(folders.filePath("Pictures/Zelvora"));
    }
    // The shared pointer is cleared while the album still exists, since the fixture's members are
    // destroyed only after this. The font scale goes back to 1.0 so that later tests do not
    // inherit 1.5.
    void TearDown() override {
        PhotoAlbum::setCurrent(nullptr);
        FontScaleSettings::instance().setValue(1.0);
        GroupFixture::TearDown();
    }
    // The card goes where the viewers save pictures: the album.
    void useAlbum(const QString& picturesDir) {
        pictures = picturesDir;
        // Assigning the new album destroys the previous one, so setCurrent has to follow at once.
        // Nothing may use the current album between these two lines.
        album = std::make_unique<DesktopPhotoAlbum>(pictures, folders.filePath("Videos"));
        PhotoAlbum::setCurrent(album.get());
    }
    // Opens the page above a blank one and waits for loading to end. That happens on failure as
    // well as success, so callers must look at inviteCode() or errorText() to tell which it was.
    groups::GroupQrCodePage* openQr() {
        nav->push(Route{new QWidget, RouteTransition::none});
        auto* page = new groups::GroupQrCodePage(*sync, group, QStringLiteral("<i>爬山</i>"), {});
        nav->push(Route{page, RouteTransition::none});
        EXPECT_TRUE(waitUntil([page] { return !page->isLoading(); })) << "never loaded";
        return page;
    }
    QStringList savedFiles(const QString& folder) const {
        // A folder that does not exist gives an empty list, so no separate check is needed before
        // the first save.
        return QDir(folder).entryList({"zelvora_group_qr_*.png"}, QDir::Files);
    }
    QTemporaryDir folders;
    std::unique_ptr<DesktopPhotoAlbum> album;
    QString pictures;
};

TEST_F(GroupQrCodeTest, InviteLinkOrigin) {
    EXPECT_EQ(groups::inviteLinkOrigin(), QStringLiteral("https://app.zelvora.chat"));
}

TEST_F(GroupQrCodeTest, SavedCardDecodesToTheInvitationLinkAndTwoTapsWriteOneFile) {
    auto* page = openQr();
    ASSERT_FALSE(page->inviteCode().isEmpty()) << page->errorText().toStdString();
    // One base64url character carries 6 bits, so 128 bits need 128 / 6 = 21.3, rounded up to 22
    // characters without padding.
    EXPECT_GE(page->inviteCode().size(), 22);  // 128 bits in base64url at least
    QSignalSpy finished(page, &groups::GroupQrCodePage::saveFinished);
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    // The second click follows without a wait, to reach the button while the first save may still
    // be running.
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !page->isSaving() && finished.size() >= 1; }));
    // If the second click had started another save, its file gets time to appear before the files
    // are counted.
    pump(100);
    ASSERT_EQ(savedFiles(pictures).size(), 1);
    const QString path = QDir(pictures).filePath(savedFiles(pictures).first());
    EXPECT_EQ(page->lastSavedPath(), path);
    EXPECT_TRUE(toasts.shown.contains(QStringLiteral("已保存到 ") + path));
    // The code is decoded from the saved file and not from the view, so the written picture itself
    // has to be readable.
    const std::optional<QString> text = contacts::decodeQrImage(QImage(path));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, QStringLiteral("https://app.zelvora.chat/invitegroup?=") + page->inviteCode());
}

TEST_F(GroupQrCodeTest, FailedWriteSaysSo) {
    // A folder that cannot be made: its parent is a file.
    QFile blocker(folders.filePath("file"));
    // Opening for writing creates the file, which then stands where the album would need a folder.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    useAlbum(folders.filePath("file/sub"));
    auto* page = openQr();
    QSignalSpy finished(page, &groups::GroupQrCodePage::saveFinished);
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    // The signal is expected after a failure too, so whoever waits for it is not left hanging.
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 1; }));
    EXPECT_TRUE(toasts.shown.contains(QStringLiteral("保存失败")));
    EXPECT_TRUE(page->saveButton()->isEnabled());
}

// Needs no server. For both styles it checks the correction level, the ground, the colour of the
// finder eye and that the drawn code can be read.
TEST(GroupQrStyleTest, EachCardKeepsItsLevelAndColours) {
    using settings::QrStyle;
    const QString text = QStringLiteral("https://app.zelvora.chat/invitegroup?=c0de");
    // The level is part of the code: the same text gives other modules.
    EXPECT_NE(settings::encodeQr(text, settings::QrErrorCorrection::L).dark,
              settings::encodeQr(text, settings::QrErrorCorrection::M).dark);
    struct Case {
        const char* what;
        QrStyle style;
        settings::QrErrorCorrection level;
        QColor ground;  // a corner of the view
        QColor eye;     // the first module of the top-left finder eye
    };
    // The eye colour of the group card is worked out by blending: black at alpha 221 over white
    // leaves 255 - 221 = 34 in each channel.
    const QList<Case> cases{
        {"profile cards", QrStyle::brand(), settings::QrErrorCorrection::L, QColor(0, 0, 0, 0),
         QColor(0x1F, 0x1F, 0x1F)},
        {"group card", QrStyle::inkOnWhite(), settings::QrErrorCorrection::M, QColor(Qt::white),
         QColor(255 - 221, 255 - 221, 255 - 221)},  // black at 221 over white
    };
    for (const Case& c : cases) {
        settings::QrCodeView view(text, 200, nullptr, c.style);
        EXPECT_EQ(c.style.level, c.level) << c.what;
        const settings::QrMatrix m = settings::encodeQr(text, c.level);
        ASSERT_FALSE(m.isEmpty());
        QImage shot(200, 200, QImage::Format_ARGB32);
        // A new QImage has undefined contents, so it is cleared first. Otherwise the transparent
        // corner expected of the brand style could not be checked.
        shot.fill(Qt::transparent);
        // The empty flags leave out the window background that render() draws by default, which
        // would cover a transparent ground.
        view.render(&shot, QPoint(), QRegion(), QWidget::RenderFlags());  // the view alone
        EXPECT_EQ(shot.pixelColor(1, 1), c.ground) << c.what;
        // A style gives its margin either in modules or in pixels. For example, 29 modules with 4
        // quiet ones on each side give 200 / 37 = 5.4 pixels per module.
        const double module = c.style.quietModules > 0
                                  ? 200.0 / (m.width + 2 * c.style.quietModules)
                                  : (200.0 - 2 * c.style.quietPixels) / m.width;
        const double origin = 100 - module * m.width / 2;
        // Aims at the middle of the first module, away from blended edges. With 29 modules of 5.4
        // pixels the code starts at about 21.6, so the sample is taken at pixel 24.
        const int at = int(origin + module / 2);
        EXPECT_EQ(shot.pixelColor(at, at), c.eye) << c.what;
        // And it reads back, on white.
        QImage onWhite(shot.size(), QImage::Format_RGB32);
        onWhite.fill(Qt::white);
        QPainter p(&onWhite);
        p.drawImage(0, 0, shot);
        p.end();
        EXPECT_EQ(contacts::decodeQrImage(onWhite).value_or("<none>"), text) << c.what;
    }
}

TEST_F(GroupQrCodeTest, TheCodeSquareStaysWhiteInTheDarkAndTheBusyButtonSaysSo) {
    auto* page = openQr();
    ASSERT_NE(page->qrView(), nullptr);
    EXPECT_EQ(page->qrView()->style().ground, QColor(Qt::white));
    EXPECT_EQ(page->qrView()->style().level, settings::QrErrorCorrection::M);
    EXPECT_EQ(page->qrView()->accessibleName(), QStringLiteral("群聊二维码"));
    QSignalSpy finished(page, &groups::GroupQrCodePage::saveFinished);
    // Called directly, so the busy state is checked right after the call and before the test waits
    // on the event loop. The save must therefore not finish within the call.
    page->saveGroupQrImage();
    EXPECT_TRUE(page->isSaving());
    EXPECT_TRUE(page->saveButton()->accessibleName().contains(QStringLiteral("正在保存")));
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 1; }));
    EXPECT_EQ(page->saveButton()->accessibleName(), QStringLiteral("保存到相册"));
}

TEST_F(GroupQrCodeTest, RefusalsAndAnswersWithoutACodeShowAnError) {
    struct Case {
        const char* what;
        int status;
        QByteArray body;
        QString expected;
    };
    const QList<Case> cases{
        {"success without a code", 200, R"({"success":true,"data":{}})", "生成失败"},
        {"refusal with a message", 403, R"({"success":false,"message":"不可以"})", "不可以"},
    };
    for (const Case& c : cases) {
        // The failure is armed before the page opens because the page requests its code while
        // loading. It covers one request, so each case arms its own.
        server->failNextRequests(1, c.status, "/appserver/api/invite/generate-group-qr", c.body);
        auto* page = openQr();
        EXPECT_EQ(page->errorText(), c.expected) << c.what;
        EXPECT_EQ(page->qrView(), nullptr) << c.what;
    }
}

TEST_F(GroupQrCodeTest, TheCardIsRoundedWithARoundAvatarAndTheSaveLabelFollowsTheTextStep) {
    int previousFont = 0;
    for (const double scale : {1.0, 1.5}) {  // 标准, 超大
        SCOPED_TRACE(scale);
        // Set before the page is built, so each round measures a page created at that scale.
        FontScaleSettings::instance().setValue(scale);
        auto* page = openQr();
        ASSERT_NE(page->card(), nullptr) << page->errorText().toStdString();
        pump(50);
        auto* avatar = page->card()->findChild<ui::AvatarView*>("groupAvatar");
        ASSERT_NE(avatar, nullptr);
        // A radius of half the side makes the square a circle.
        EXPECT_DOUBLE_EQ(avatar->radius(), avatar->side() / 2.0);
        // The avatar must grow with the text: at least 48 at scale 1.0 and 72 at 1.5.
        EXPECT_GE(avatar->side(), qRound(48 * scale));
        // Rounded corners: the corner pixel is not the card's own colour.
        const QImage card = page->card()->grab().toImage();
        // The grabbed image is in device pixels, so the 4 pixel inset is scaled: at a ratio of 2
        // it becomes 8. Half-way down the left side, that point is clear of the rounded corners.
        const double ratio = card.devicePixelRatio();
        const QColor fill = card.pixelColor(int(4 * ratio), card.height() / 2);
        EXPECT_NE(card.pixelColor(0, 0), fill);
        QAbstractButton* save = page->saveButton();
        const QFontMetrics fm = save->fontMetrics();
        EXPECT_GE(save->width(), fm.horizontalAdvance(save->text()));
        EXPECT_GE(save->height(), fm.height());
        // The first round compares with 0, so it only asks for a font sized in pixels, as
        // pixelSize() is -1 otherwise. The second must be larger than the first.
        EXPECT_GT(save->font().pixelSize(), previousFont);
        previousFont = save->font().pixelSize();
    }
}

}  // namespace
}  // namespace zelvora::test
