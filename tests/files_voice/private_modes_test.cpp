// What the client keeps of the user's media on disk is the owner's alone
// (0600 files in 0700 folders), whatever the process umask says.
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "dev_server.h"
#include "render/file_download.h"
#include "render/sticker_service.h"
#include "render/voice_player.h"
#include "support/async.h"
#include "support/file_mode.h"
#include "ui/image_cache.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

// Runs four ways of writing media to disk and checks the permission bits of what they leave. The
// umask is 0 during a test, so a file or folder made with default modes would be open to others
// and the strict modes must come from the code that writes. Paths from fresh() lie under an app
// folder that does not exist at first, so in most tests that code has to make the folders too.
class PrivateModesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start(0)); }
    // A folder path whose folders do not exist yet.
    QString fresh(const QString& name) const { return dir.filePath("app/" + name); }
    void expectOwnerOnly(const QString& file) {
        EXPECT_EQ(modeOf(file), 0600) << file.toStdString();
        EXPECT_EQ(modeOf(QFileInfo(file).path()), 0700) << file.toStdString();
    }

    QTemporaryDir dir;
    DevServer server;
    const ScopedUmask permissive{0};
};

TEST_F(PrivateModesTest, TheVoiceCacheIsOwnerOnly) {
    VoicePlayer player({}, fresh("voice_cache"));
    const QString url = server.putObject("voice/a.aac", QByteArray(2000, 'v'), "audio/aac");
    const std::optional<QString> path = await(player.cacheVoiceFile(url));
    ASSERT_TRUE(path) << "the voice was not cached";
    expectOwnerOnly(*path);
    // expectOwnerOnly looks at the file and its direct folder, so the parent made along the way is
    // checked here.
    EXPECT_EQ(modeOf(dir.filePath("app")), 0700);
}

TEST_F(PrivateModesTest, ADownloadedFileIsOwnerOnly) {
    const QString url = server.putObject("files/report.pdf", "%PDF-1.4 bytes", "application/pdf");
    FileDownload download(url, fresh("files/report.pdf"));
    QSignalSpy finished(&download, &FileDownload::finished);
    download.start();
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }, 10000)) << "no download";
    // The first argument of the finished signal is the path of the saved file.
    expectOwnerOnly(finished.at(0).at(0).toString());
}

TEST_F(PrivateModesTest, ThePictureCacheIsOwnerOnly) {
    ui::ImageCache cache(fresh("image_cache"));
    const std::optional<QString> path = cache.store("http://127.0.0.1:1/p.png", "png bytes", "png");
    ASSERT_TRUE(path);
    expectOwnerOnly(*path);
}

TEST_F(PrivateModesTest, APreparedStickerIsOwnerOnly) {
    const QString source = dir.filePath("source.gif");
    QFile gif(source);
    ASSERT_TRUE(gif.open(QIODevice::WriteOnly));
    gif.write(QByteArray("GIF89a") + QByteArray(64, '\0'));
    gif.close();
    const QString temp = fresh("tmp");
    ASSERT_TRUE(QDir().mkpath(temp));
    // mkpath makes the folder with default modes, which the zero umask leaves wide open. The test
    // narrows it by hand, so the check below covers the file's mode and not the folder's.
    QFile::setPermissions(temp,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const std::optional<QString> prepared = StickerService::preprocessStickerImage(source, temp);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(modeOf(*prepared), 0600);
}

}  // namespace
