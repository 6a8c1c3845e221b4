// Files the app makes to send (pasted pictures, video thumbnails): written
// exclusively into an owner-only folder under the cache location, under
// their own names, kept while a failed send may go again, removed once their
// upload is done, and swept at start when a day old.
#include "messaging/outgoing_files.h"

#include <sys/stat.h>

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>

#include "bounded_await.h"
#include "media_helpers.h"
#include "platform/send_temp_files.h"
#include "send_fixture.h"

using namespace zelvora;
using namespace zelvora::test;
using namespace zelvora::messaging;

namespace {

int outgoingModeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 0777);
}

}  // namespace

// Points the cache location at a folder of the test's own (the test
// programs' standard paths hang off the home folder), so that tests running
// side by side never see, or sweep, each other's files.
class OutgoingCacheHome {
public:
    explicit OutgoingCacheHome(const QString& home) : saved_(qgetenv("HOME")) {
        QDir().mkpath(home);
        qputenv("HOME", QFile::encodeName(home));
    }
    ~OutgoingCacheHome() { qputenv("HOME", saved_); }

private:
    QByteArray saved_;
};

class OutgoingFiles : public SendFixture {
protected:
    void SetUp() override {
        SendFixture::SetUp();
        cache = std::make_unique<OutgoingCacheHome>(dir.path() + QStringLiteral("/home"));
    }
    void TearDown() override {
        QGuiApplication::clipboard()->clear();
        SendFixture::TearDown();
        cache.reset();
    }
    // Puts a 12 x 10 picture on the clipboard and pastes it into the chat.
    static void pastePicture(ChatMessageState& chat) {
        auto* data = new QMimeData;
        QImage image(12, 10, QImage::Format_RGB32);
        image.fill(Qt::red);
        data->setImageData(image);
        QGuiApplication::clipboard()->setMimeData(data);
        chat.handlePaste(nullptr, {});
    }
    // Pastes a picture whose upload fails; the failed record (the chat's
    // `count`th).
    store::Message pasteThatFails(ChatMessageState& chat, int count) {
        server->failNextRequests(20, 500, QStringLiteral("/appserver/api/upload"));
        pastePicture(chat);
        EXPECT_TRUE(waitUntil([&] {
            return chat.messages().size() == count &&
                   chat.messages().first().sendFailed.value_or(false);
        })) << "the paste whose upload fails was not marked failed";
        return chat.messages().isEmpty() ? store::Message() : chat.messages().first();
    }
    static QString localUrl(const store::Message& m) {
        return parse(m.content).value("url").toString();
    }

    std::unique_ptr<OutgoingCacheHome> cache;
};

TEST_F(OutgoingFiles, APastedPictureIsWrittenPrivatelyUnderAFreeNameAndGoesOnceUploaded) {
    ChatMessageState* chat = openDirect();
    const QString folder = send_temp::folder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(folder.startsWith(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)));
    EXPECT_NE(QFileInfo(folder).canonicalPath(), QDir(QDir::tempPath()).canonicalPath());
    EXPECT_EQ(outgoingModeOf(folder), 0700);

    // The name the paste would take is already a link to someone's file:
    // it is neither followed nor replaced; the paste takes the next name.
    const qint64 now = clock.nowMs();
    const QString victim = makeFile("victim.txt", 7, 'v');
    const QString taken = folder + QStringLiteral("/paste_%1.png").arg(now);
    ASSERT_TRUE(QFile::link(victim, taken));

    // The first upload fails: the file stays for the resend.
    const store::Message failed = pasteThatFails(*chat, 1);
    const QString pasted = localUrl(failed);
    EXPECT_EQ(pasted, folder + QStringLiteral("/paste_%1.png").arg(now + 1));
    ASSERT_TRUE(QFileInfo(pasted).isFile()) << "a failed send lost the picture it may resend";
    EXPECT_EQ(outgoingModeOf(pasted), 0600);
    EXPECT_EQ(QImageReader(pasted).size(), QSize(12, 10));
    QFile victimFile(victim);
    ASSERT_TRUE(victimFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(victimFile.readAll(), QByteArray(7, 'v'));
    EXPECT_EQ(QFileInfo(taken).symLinkTarget(), QFileInfo(victim).absoluteFilePath());

    // Sent again and confirmed: the picture is on the server, the file goes.
    server->clearFaults();
    ASSERT_TRUE(endsWithin(chat->resendFailedMessage(failed.id), 30'000))
        << "the resend has not ended within 30 s";
    ASSERT_TRUE(allConfirmed(*chat, 1)) << "the resent picture was not confirmed";
    EXPECT_FALSE(QFileInfo::exists(pasted));
    EXPECT_TRUE(QFileInfo(taken).isSymLink()) << "a file the app did not make was removed";

    // A paste whose upload goes at once leaves nothing behind either.
    clock.advance(5);
    pastePicture(*chat);
    ASSERT_TRUE(allConfirmed(*chat, 2)) << "the second paste was not confirmed";
    ASSERT_TRUE(waitUntil([&] {
        return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot) ==
               QStringList{QFileInfo(taken).fileName()};
    })) << QDir(folder).entryList(QDir::Files).join(' ').toStdString();

    // A failed paste the user removes will never be sent: its file goes.
    clock.advance(5);
    const store::Message removed = pasteThatFails(*chat, 3);
    ASSERT_TRUE(QFileInfo::exists(localUrl(removed)));
    chat->removeLocalMessage(removed.id);
    EXPECT_FALSE(QFileInfo::exists(localUrl(removed)));
}

TEST_F(OutgoingFiles, TwoVideosOfOneMillisecondGetThumbnailsOfTheirOwnThatGoOnceSent) {
    QuickProbe probe(QSize(320, 240));
    VideoProbe::setCurrent(&probe);
    ChatMessageState* chat = openDirect();
    const qint64 now = clock.nowMs();
    const QString first = makeFile("first.mp4", 3000);
    const QString second = makeFile("second.mp4", 3000);
    server->setRequestDelay(200, QStringLiteral("/objects/"));
    auto task = chat->attachDroppedFiles({first, second});
    // While they upload, each record shows its own local thumbnail.
    const QString folder = send_temp::folder();
    ASSERT_TRUE(waitUntil([&] {
        if (chat->messages().size() != 2) return false;
        for (const store::Message& m : chat->messages())
            if (!parse(m.content).value("thumbnail").toString().startsWith(folder)) return false;
        return true;
    })) << "the records never showed their local thumbnails";
    QStringList thumbs;
    for (const store::Message& m : chat->messages())
        thumbs.append(parse(m.content).value("thumbnail").toString());
    std::sort(thumbs.begin(), thumbs.end());
    EXPECT_EQ(thumbs, (QStringList{folder + QStringLiteral("/%1_thumb.jpg").arg(now),
                                   folder + QStringLiteral("/%1_thumb.jpg").arg(now + 1)}));
    for (const QString& t : thumbs) EXPECT_EQ(outgoingModeOf(t), 0600) << t.toStdString();

    ASSERT_TRUE(endsWithin(std::move(task), 30'000)) << "the drop has not ended within 30 s";
    ASSERT_TRUE(allConfirmed(*chat, 2)) << "the videos were not confirmed";
    for (const QString& t : thumbs) EXPECT_FALSE(QFileInfo::exists(t)) << t.toStdString();
    for (const QJsonObject& f : fromAlice("chat_message"))
        EXPECT_TRUE(parse(f.value("content").toString())
                        .value("thumbnail")
                        .toString()
                        .startsWith("http://"));
    // The videos themselves were the user's: they stay.
    EXPECT_TRUE(QFileInfo::exists(first));
    EXPECT_TRUE(QFileInfo::exists(second));
}

TEST_F(OutgoingFiles, ReleasingAContentRemovesOnlyWhatTheAppMadeForIt) {
    const std::optional<QString> made =
        send_temp::create(QStringLiteral("paste_"), 1, QStringLiteral(".png"), "png");
    ASSERT_TRUE(made.has_value());
    const QString mine = makeFile("mine.png", 10);
    const QString outside = QFileInfo(send_temp::folder()).path() + QStringLiteral("/paste_1.png");
    ASSERT_TRUE(QFile::copy(*made, outside));
    releaseOutgoingFiles(ContentJson().text("url", mine).text("thumbnail", outside).str());
    EXPECT_TRUE(QFileInfo::exists(mine));
    EXPECT_TRUE(QFileInfo::exists(outside));
    releaseOutgoingFiles(ContentJson().text("url", *made).real("width", 1).str());
    EXPECT_FALSE(QFileInfo::exists(*made));
}

TEST_F(OutgoingFiles, TheSweepRemovesWhatIsADayOldAndKeepsTheRest) {
    const QString folder = send_temp::folder();
    ASSERT_FALSE(folder.isEmpty());
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    constexpr qint64 kHour = 60 * 60 * 1000;
    struct Case {
        const char* name;
        qint64 ageMs;
        bool kept;
    };
    const QList<Case> cases{{"paste_1.png", 48 * kHour, false},
                            {"2_thumb.jpg", 24 * kHour + 60'000, false},
                            {"paste_3.png", 23 * kHour, true},
                            {"4_thumb.jpg", 0, true}};
    const auto age = [](const QString& path, qint64 at) {
        QFile file(path);
        return file.open(QIODevice::ReadWrite) &&
               file.setFileTime(QDateTime::fromMSecsSinceEpoch(at),
                                QFileDevice::FileModificationTime);
    };
    for (const Case& c : cases) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(c.name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        ASSERT_TRUE(age(path, now - c.ageMs)) << c.name;
    }
    // A link has no business there; an old file outside the folder is not
    // the sweep's.
    ASSERT_TRUE(QFile::link(dir.path(), folder + QStringLiteral("/planted")));
    const QString outside = makeFile("old.png", 5);
    ASSERT_TRUE(age(outside, now - 72 * kHour));

    EXPECT_EQ(send_temp::sweep(now), 3);
    for (const Case& c : cases)
        EXPECT_EQ(QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(c.name)), c.kept)
            << c.name;
    EXPECT_FALSE(QFileInfo(folder + QStringLiteral("/planted")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());
}
