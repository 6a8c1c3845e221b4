/*
 * Runs the media helpers on fixed inputs and compares each result with a written-out one: file
 * kind from a path, user text from an upload error, a resize query for an image link, local paths
 * from a drop. The tests share no state. Table rows print their input on a mismatch, which tells
 * the failing row from its neighbours.
 */
#include "net/media_utils.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QUrl>

namespace zelvora {
namespace {

// Only the last suffix counts, in either letter case: clip.MOV is a video, movie.mp4.txt is
// neither kind, and the bare name mp4 has no suffix at all.
TEST(MediaUtils, PathKinds) {
    const struct {
        const char* path;
        bool video;
        bool image;
    } cases[] = {
        {"/a/clip.MOV", true, false}, {"/a/x.3gp", true, false}, {"/a/photo.HEIC", false, true},
        {"/a/p.jpeg", false, true},   {"/a/b.bmp", false, true}, {"/a/movie.mp4.txt", false, false},
        {"/a/mp4", false, false},     {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isVideoPath(QString::fromUtf8(c.path)), c.video) << c.path;
        EXPECT_EQ(isImagePath(QString::fromUtf8(c.path)), c.image) << c.path;
    }
}

TEST(MediaUtils, UploadErrorTexts) {
    const struct {
        const char* error;
        const char* text;
    } cases[] = {
        {"File exceeds limit", "文件大小超过限制，请压缩后重新发送"},
        {"bad size", "文件大小超过限制，请压缩后重新发送"},
        {"network timeout", "网络连接失败，请检查网络后重试"},
        {"SocketException: reset", "网络连接失败，请检查网络后重试"},
        {"receive timeout", "上传超时，请稍后重试"},
        {"Network down", "上传失败，请稍后重试"},
        {"", "上传失败，请稍后重试"},
    };
    // "network timeout" gets the network text although it also holds "timeout", so that match
    // comes first. "Network down" with a capital falls through to the general text.
    for (const auto& c : cases)
        EXPECT_EQ(uploadErrorText(QString::fromUtf8(c.error)), QString::fromUtf8(c.text))
            << c.error;
}

TEST(MediaUtils, FittedImageUrl) {
    const QString oss = QStringLiteral("https://bucket.oss-cn-hangzhou.aliyuncs.com/images/a.jpg");
    EXPECT_EQ(fittedImageUrl(oss),
              oss + QStringLiteral("?x-oss-process=image/resize,m_lfit,w_400,h_400/quality,q_80"));
    EXPECT_EQ(fittedImageUrl(oss, 800, 600),
              oss + QStringLiteral("?x-oss-process=image/resize,m_lfit,w_800,h_600/quality,q_80"));
    const QString processed = oss + QStringLiteral("?x-oss-process=image/resize,w_10");
    EXPECT_EQ(fittedImageUrl(processed), processed);
    // The storage domain has to end the host of a web link. At the start of another host, or in
    // the path of a file link, it changes nothing.
    for (const char* unchanged :
         {"https://cdn.example.com/a.jpg", "https://aliyuncs.com.evil.example/a.jpg",
          "/home/me/a.jpg", "file:///bucket.aliyuncs.com/a.jpg"})
        EXPECT_EQ(fittedImageUrl(QString::fromUtf8(unchanged)), QString::fromUtf8(unchanged))
            << unchanged;
    EXPECT_EQ(fittedImageUrl(QString()), QString(QLatin1String("")));
}

TEST(MediaUtils, DroppedItemsBecomeLocalFiles) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a b.png")),
                  QUrl(QStringLiteral("https://example.com/x.png")),
                  QUrl::fromLocalFile(QStringLiteral("/tmp/c.pdf"))});
    EXPECT_EQ(droppedFilePaths(&mime),
              (QStringList{QStringLiteral("/tmp/a b.png"), QStringLiteral("/tmp/c.pdf")}));
    EXPECT_TRUE(droppedFilePaths(nullptr).isEmpty());
}

}  // namespace
}  // namespace zelvora
