// The group QR page against the real devserver: the code it draws decodes to
// the invitation link, and the card saves as a PNG file.

#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>

#include "contacts/qr_dispatch.h"
#include "group_fixture.h"
#include "groups/group_qr_code_page.h"

namespace zelvora::test {
namespace {

class GroupQrCodeTest : public GroupFixture {
protected:
    void SetUp() override {
        GroupFixture::SetUp();
        ASSERT_TRUE(folders.isValid());
        downloads = folders.filePath("Downloads");
        documents = folders.filePath("Documents");
        groups::GroupQrCodePage::setSaveFolderSource([this] {
            return std::pair<QString, QString>{downloads, documents};
        });
    }
    void TearDown() override {
        groups::GroupQrCodePage::setSaveFolderSource({});
        GroupFixture::TearDown();
    }
    groups::GroupQrCodePage* openQr() {
        nav->push(Route{new QWidget, RouteTransition::none});
        auto* page = new groups::GroupQrCodePage(*sync, group, QStringLiteral("<i>爬山</i>"), {});
        nav->push(Route{page, RouteTransition::none});
        EXPECT_TRUE(waitUntil([page] { return !page->isLoading(); })) << "never loaded";
        return page;
    }
    QStringList savedFiles(const QString& folder) const {
        return QDir(folder).entryList({"zelvora_group_qr_*.png"}, QDir::Files);
    }
    QTemporaryDir folders;
    QString downloads, documents;
};

TEST_F(GroupQrCodeTest, FolderChoice) {
    EXPECT_EQ(groups::groupQrSaveFolder("/d", "/o"), "/d");
    EXPECT_EQ(groups::groupQrSaveFolder("", "/o"), "/o");
    EXPECT_EQ(groups::groupQrSaveFolder("", ""), "");
    EXPECT_EQ(groups::inviteLinkOrigin(), QStringLiteral("https://app.zelvora.chat"));
}

TEST_F(GroupQrCodeTest, SavedCardDecodesToTheInvitationLinkAndTwoTapsWriteOneFile) {
    auto* page = openQr();
    ASSERT_FALSE(page->inviteCode().isEmpty()) << page->errorText().toStdString();
    EXPECT_GE(page->inviteCode().size(), 22);  // 128 bits in base64url at least
    QSignalSpy finished(page, &groups::GroupQrCodePage::saveFinished);
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !page->isSaving() && finished.size() >= 1; }));
    pump(100);
    ASSERT_EQ(savedFiles(downloads).size(), 1);
    const QString path = QDir(downloads).filePath(savedFiles(downloads).first());
    EXPECT_EQ(page->lastSavedPath(), path);
    EXPECT_TRUE(toasts.shown.contains(QStringLiteral("已保存到 ") + path));
    const std::optional<QString> text = contacts::decodeQrImage(QImage(path));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, QStringLiteral("https://app.zelvora.chat/invitegroup?=") + page->inviteCode());
}

TEST_F(GroupQrCodeTest, WithoutDownloadsTheDocumentsFolderIsUsed) {
    downloads.clear();
    auto* page = openQr();
    QSignalSpy finished(page, &groups::GroupQrCodePage::saveFinished);
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 1; }));
    ASSERT_EQ(savedFiles(documents).size(), 1);
    EXPECT_TRUE(page->lastSavedPath().startsWith(documents));
}

TEST_F(GroupQrCodeTest, FailedWriteSaysSo) {
    // A folder that cannot be made: its parent is a file.
    QFile blocker(folders.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    downloads = folders.filePath("file/sub");
    auto* page = openQr();
    QSignalSpy finished(page, &groups::GroupQrCodePage::saveFinished);
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 1; }));
    EXPECT_TRUE(toasts.shown.contains(QStringLiteral("保存失败")));
    EXPECT_TRUE(page->saveButton()->isEnabled());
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
        server->failNextRequests(1, c.status, "/appserver/api/invite/generate-group-qr", c.body);
        auto* page = openQr();
        EXPECT_EQ(page->errorText(), c.expected) << c.what;
        EXPECT_EQ(page->qrView(), nullptr) << c.what;
    }
}

}  // namespace
}  // namespace zelvora::test
