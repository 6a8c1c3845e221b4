// The invite code and QR code pages: their derived values, the card as the
// user sees it, and the saved PNG read back by the client's own scanner.
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QStandardPaths>
#include <QTest>
#include <memory>

#include "contacts/qr_dispatch.h"
#include "net/node_service.h"
#include "platform/photo_album.h"
#include "settings/card_image_saver.h"
#include "settings/invite_code_page.h"
#include "settings/my_qr_code_page.h"
#include "settings/qr_code_view.h"
#include "settings_fixture.h"
#include "support/file_mode.h"

using namespace zelvora;
using namespace zelvora::settings;
using namespace zelvora::test;

namespace {

// Checks the values behind the invite and QR cards, then the cards themselves on screen and as
// saved pictures. The first tests feed user maps straight into the value functions and the
// encoder. The page tests set the signed-in user's map, wait until the card has a width, trigger a
// save and scan the file, so the link passes through the whole path from map to picture. The
// fixture points the photo album at its own directory so saved files land there.
TEST(InviteValuesTest, CodeAndDownloadLink) {
    const QString origin = NetSettings::defaultServerOrigin();
    ServerNode node;
    node.baseUrl = "https://cdn.example.test";
    ServerNode emptyNode;
    struct Case {
        const char* what;
        QJsonObject user;
        std::optional<ServerNode> node;
        QString code, link;
    };
    // An own code wins over the id, which may be a number or a string. The default origin is used
    // only when there is no node; a node with an empty base URL gives an empty link.
    const Case cases[] = {
        {"own code", {{"id", "7"}, {"myInviteCode", "ABC123"}}, node, "ABC123", node.baseUrl},
        {"no code: the id", {{"id", 7}}, std::nullopt, "7", origin},
        {"no code: userId", {{"userId", "9"}}, std::nullopt, "9", origin},
        {"neither", {{"displayName", "x"}}, std::nullopt, "", origin},
        {"node with empty base URL", {{"id", "7"}}, emptyNode, "7", ""},
    };
    for (const Case& c : cases) {
        const InviteValues v = inviteValues(c.user, c.node);
        EXPECT_EQ(v.inviteCode, c.code) << c.what;
        EXPECT_EQ(v.downloadLink, c.link) << c.what;
    }
}

TEST(QrCardValuesTest, InviteLinkAndGender) {
    const QString origin = NetSettings::defaultServerOrigin();
    struct Case {
        const char* what;
        QJsonObject user;
        QString link;
        int gender;
    };
    // The id wins over userId, so 5 and 6 give a link ending in 5. With neither, the link stays
    // but ends in "?=", and a missing gender counts as 2.
    const Case cases[] = {
        {"id before userId",
         {{"id", "5"}, {"userId", "6"}, {"gender", 1}},
         origin + "/invite?=5",
         1},
        {"userId", {{"userId", "6"}, {"gender", 0}}, origin + "/invite?=6", 0},
        {"neither, no gender", {{"displayName", "x"}}, origin + "/invite?=", 2},
    };
    for (const Case& c : cases) {
        const QrCardValues v = qrCardValues(c.user);
        EXPECT_EQ(v.inviteLink, c.link) << c.what;
        EXPECT_EQ(v.gender, c.gender) << c.what;
    }
    EXPECT_EQ(genderSign(0).colour, QColor(0x02, 0x72, 0xFC));
    EXPECT_EQ(genderSign(1).colour, QColor(0xFF, 0x6B, 0x9D));
    // A value outside the known ones, here 7, shares the neutral colour of 2.
    EXPECT_EQ(genderSign(2).colour, genderSign(7).colour);
    EXPECT_NE(genderSign(0).glyph, genderSign(1).glyph);
    EXPECT_NE(genderSign(2).glyph, genderSign(0).glyph);
}

TEST(QrCodeViewTest, EmptyTextDrawsNothingAndLongTextEncodes) {
    EXPECT_TRUE(encodeQr("").isEmpty());
    const QrMatrix m = encodeQr("http://127.0.0.1:8080/invite?=42");
    ASSERT_FALSE(m.isEmpty());
    EXPECT_TRUE(m.inFinder(0, 0));
    EXPECT_TRUE(m.inFinder(m.width - 1, 0));
    // A QR code has finder squares in three of its corners. The corner at the far end of both axes
    // has none.
    EXPECT_FALSE(m.inFinder(m.width - 1, m.width - 1));
}

class QrPagesTest : public SettingsFixture {
protected:
    // The album must be current before a page saves. PhotoAlbum gets a raw pointer, and the
    // fixture keeps the ownership.
    void SetUp() override {
        SettingsFixture::SetUp();
        album = std::make_unique<DesktopPhotoAlbum>(dir.filePath("Pictures/Zelvora"),
                                                    dir.filePath("Videos/Zelvora"));
        PhotoAlbum::setCurrent(album.get());
        pictures = album->picturesDir();
    }
    // Clears the shared pointer while the album still exists, so it never points at a destroyed
    // object.
    void TearDown() override {
        PhotoAlbum::setCurrent(nullptr);
        SettingsFixture::TearDown();
    }
    // Returns once the card has a width, because the saved picture takes its size from the card.
    // The same pointer comes back, so a page can be created and shown in one expression.
    template <typename Page>
    Page* showPage(Page* page, bool wide = false) {
        showWindow(wide, page);
        EXPECT_TRUE(waitUntil([&] { return page->card()->width() > 0; }));
        return page;
    }
    QStringList savedFiles() const {
        return QDir(pictures).entryList({"*.png"}, QDir::Files, QDir::Name);
    }
    static QString decode(const QString& path) {
        QImage image(path);
        // The card sits on white wherever it is shown.
        QImage onWhite(image.size(), QImage::Format_RGB32);
        onWhite.fill(Qt::white);
        QPainter p(&onWhite);
        p.drawImage(0, 0, image);
        // Painting has to be finished before the scanner reads the image.
        p.end();
        return contacts::decodeQrImage(onWhite).value_or("<none>");
    }
    // The cards go where the viewers save pictures: the album.
    std::unique_ptr<DesktopPhotoAlbum> album;
    QString pictures;
};

// Goes from the user map to the card, then to the file, and back through the scanner to the
// personal link.
TEST_F(QrPagesTest, MyQrCardSavesAPngThatScansToThePersonalLink) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    setCurrentUser({{"id", alice},
                    {"displayName", "爱丽丝"},
                    {"username", "alice"},
                    {"gender", 1},
                    {"bio", ""}});
    auto* page = showPage(new MyQrCodePage(false, sync()));
    EXPECT_FALSE(page->showsSpinner());
    EXPECT_EQ(page->accountLabel()->text(), "账号: alice");
    EXPECT_EQ(page->genderBadge()->text(), genderSign(1).glyph);
    EXPECT_TRUE(page->bioText()->isHidden());
    ASSERT_NE(page->backButton(), nullptr);
    // Two quick presses write one file, the owner's alone whatever the umask.
    const ScopedUmask permissive(0);
    QTest::mouseClick(page->saver().button(), Qt::LeftButton);
    // This press comes while the first save may still be running; a single file at the end shows
    // that it started no second one.
    QTest::mouseClick(page->saver().button(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !page->saver().isSaving(); }));
    const QStringList files = savedFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files.first().startsWith("zelvora_my_qr_"));
    // With the umask at 0 nothing strips permission bits, so 0600 must be what the saver itself
    // asked for.
    EXPECT_EQ(modeOf(pictures + "/" + files.first()), 0600);
    EXPECT_EQ(toastText(), "已保存到 " + pictures + "/" + files.first());
    const QImage saved(pictures + "/" + files.first());
    // The picture has one pixel for each logical pixel of the card.
    EXPECT_EQ(saved.size(), page->card()->size());
    EXPECT_EQ(decode(pictures + "/" + files.first()),
              NetSettings::defaultServerOrigin() + "/invite?=" + alice);
}

TEST_F(QrPagesTest, BioShowsAtMostFourLinesAndTheWideCardHasNoBack) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    // Six characters repeated 80 times make 480, far more than four lines hold, so the text must
    // be cut and marked as elided.
    setCurrentUser({{"id", alice}, {"bio", QString("很长的签名 ").repeated(80)}});
    auto* page = showPage(new MyQrCodePage(true, sync()), true);
    // Nothing to go back to.
    ASSERT_NE(page->backButton(), nullptr);
    EXPECT_TRUE(page->backButton()->isHidden());
    EXPECT_LE(page->panelContent()->width(), 480);
    // Line breaks depend on the width, so the count means nothing until the text has been laid
    // out.
    ASSERT_TRUE(waitUntil([&] { return page->bioText()->width() > 0; }));
    EXPECT_EQ(page->bioText()->shownLineCount(), 4);
    EXPECT_TRUE(page->bioText()->isElided());
    // Without gender the neutral sign.
    EXPECT_EQ(page->genderBadge()->text(), genderSign(2).glyph);
}

// The counterpart of the wide card on its own: with a page beneath it in the detail stack, the
// back control appears and a click returns to that page.
TEST_F(QrPagesTest, TheWideCardOverAnotherPageGoesBackLikeOtherDetailPages) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    setCurrentUser({{"id", alice}});
    showWindow(true);
    auto* below = new QWidget;
    replaceDetailPage(stack, below);
    auto* page = new MyQrCodePage(true, sync());
    pushDetailPage(stack, page);
    // The back button counts as visible only if its parents are shown, so the page is placed in
    // the window, sized and shown by hand.
    page->setParent(window);
    page->resize(600, 800);
    page->show();
    ASSERT_NE(page->backButton(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return page->backButton()->isVisible(); }))
        << "no back control over another detail page";
    QTest::mouseClick(static_cast<QAbstractButton*>(page->backButton()), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return stack->pages().size() == 1; }));
    EXPECT_EQ(stack->top(), below);
}

// Starts without a user, so one page is seen waiting, then filled, saved and redrawn.
TEST_F(QrPagesTest, InviteCardSavesTheDownloadLinkIntoTheAlbum) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    sync().setCurrentUser(std::nullopt);
    auto* page = new InviteCodePage(sync());
    showWindow(false, page);
    EXPECT_TRUE(page->showsSpinner());
    setCurrentUser({{"id", alice}, {"myInviteCode", "INV-42"}});
    // Checked without waiting, so the page must react to the new map within the call that sets it.
    EXPECT_FALSE(page->showsSpinner());
    ASSERT_TRUE(waitUntil([&] { return page->card()->width() > 0; }));
    EXPECT_EQ(page->codeLabel()->text(), "INV-42");
    // One value is compared with the label, the QR text and the scanned file, so the three can't
    // differ unnoticed.
    const QString link = page->values().downloadLink;
    EXPECT_EQ(page->linkLabel()->text(), "下载链接：" + link);
    EXPECT_EQ(page->qrCode()->text(), link);

    page->saveInviteCodeImage();
    ASSERT_TRUE(waitUntil([&] { return !page->saver().isSaving(); }));
    const QString path = page->saver().lastPath();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(QFileInfo(path).absolutePath(), album->picturesDir());
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("zelvora_invite_"));
    EXPECT_EQ(toastText(), "已保存到 " + path);
    EXPECT_EQ(decode(path), link);
    QFile::remove(path);

    // A new map redraws the card in place.
    setCurrentUser({{"id", alice}});
    // The new map has no invite code, so the card falls back to the id.
    EXPECT_EQ(page->codeLabel()->text(), alice);
}

// The clipboard must hold the bare code, without any label text around it, and a toast confirms
// the copy.
TEST_F(QrPagesTest, CopyPutsTheTextOnTheClipboard) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    setCurrentUser({{"id", alice}, {"myInviteCode", "INV-42"}});
    auto* page = new InviteCodePage(sync());
    showWindow(false, page);
    auto* copy = page->findChild<QAbstractButton*>("copyCode");
    ASSERT_NE(copy, nullptr);
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "INV-42");
    EXPECT_EQ(toastText(), "已复制");
}

}  // namespace
