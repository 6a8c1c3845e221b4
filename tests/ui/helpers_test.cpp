/*
 * Covers three helpers: the rewriting of image URLs for a thumbnail size, the hex digest of a
 * string, and the gallery pick. The pick runs against a fake picker installed as the current one,
 * so no real dialog opens and its calls can be counted.
 */
#include "ui/helpers.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include "platform/image_picker.h"
#include "support/async.h"

using namespace zelvora;

TEST(HelpersTest, ResizedImageUrl) {
    const QString oss = QStringLiteral("https://bucket.oss-cn-hangzhou.aliyuncs.com/a/b.png");
    struct Case {
        std::optional<QString> url;
        int size;
        QString expected;
    };
    // Only the bucket URL without a process query gains one. A URL that already has it, another
    // host and a local path come back unchanged, and a missing URL becomes an empty string.
    const Case cases[] = {
        {oss, 100, oss + "?x-oss-process=image/resize,m_fill,w_100,h_100/quality,q_80"},
        {oss, 240, oss + "?x-oss-process=image/resize,m_fill,w_240,h_240/quality,q_80"},
        {oss + "?x-oss-process=image/resize,w_10", 100, oss + "?x-oss-process=image/resize,w_10"},
        {QStringLiteral("https://example.com/a.png"), 100,
         QStringLiteral("https://example.com/a.png")},
        {QStringLiteral("/home/u/a.png"), 100, QStringLiteral("/home/u/a.png")},
        {QString(), 100, QString()},
        {std::nullopt, 100, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resizedImageUrl(c.url, c.size), c.expected)
            << c.url.value_or("null").toStdString();
    // The default size is 100; an existing query still gets "?".
    EXPECT_TRUE(resizedImageUrl(QString(oss + "?v=1"))
                    .endsWith("?x-oss-process=image/resize,m_fill,w_100,h_100/quality,q_80"));
}

TEST(HelpersTest, DigestHex) {
    EXPECT_EQ(digestHex(QString()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(digestHex(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(digestHex(QStringLiteral("abc")), digestHex(QStringLiteral("abc")));
    EXPECT_NE(digestHex(QStringLiteral("ABC")), digestHex(QStringLiteral("abc")));
    // The length comes from the digest, not the input: 16 bytes at two hex digits each.
    EXPECT_EQ(digestHex(QStringLiteral("你好")).size(), 32);
}

namespace {
class FakePicker : public ImagePicker {
public:
    // Left unset, this stands for a user who closes the picker without choosing.
    std::optional<QString> answer;
    int calls = 0;
    QCoro::Task<std::optional<QString>> pickImage() override {
        ++calls;
        std::optional<QString> copy = answer;  // co_return of a member would move it out
        co_return copy;
    }
};
}  // namespace

TEST(HelpersTest, PickGalleryImage) {
    FakePicker picker;
    // The picker lives on this test's stack, so it is unregistered at the end.
    ImagePicker::setCurrent(&picker);

    const GalleryPick bad = zelvora::test::await(pickGalleryImage(101));
    EXPECT_FALSE(bad.ok());
    EXPECT_TRUE(bad.error.contains("imageQuality"));
    EXPECT_TRUE(bad.error.contains("must be between 0 and 100"));
    // The quality is checked before the picker is asked, so a bad value never opens it.
    EXPECT_EQ(picker.calls, 0);

    const GalleryPick cancelled = zelvora::test::await(pickGalleryImage());
    // Cancelling is not an error: ok() holds, and only the empty `file` tells it from a real pick.
    EXPECT_TRUE(cancelled.ok());
    EXPECT_FALSE(cancelled.file);

    QTemporaryDir dir;
    const QString png = dir.filePath("p.png");
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(png));
    picker.answer = png;
    const GalleryPick plain = zelvora::test::await(pickGalleryImage());
    // With no quality given, the picked path is handed back as it is.
    EXPECT_EQ(plain.file, png);
    const GalleryPick compressed = zelvora::test::await(pickGalleryImage(80));
    ASSERT_TRUE(compressed.file);
    // Quality 80 writes a JPEG to another path, so the user's own PNG is not overwritten, and the
    // 64 by 48 size is kept.
    EXPECT_NE(*compressed.file, png);
    EXPECT_EQ(QImageReader::imageFormat(*compressed.file), "jpeg")
        << compressed.file->toStdString();
    EXPECT_EQ(QImage(*compressed.file).size(), QSize(64, 48));

    ImagePicker::setCurrent(nullptr);
}
