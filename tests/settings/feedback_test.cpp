// The feedback page against the devserver: the text checks, the picker's limit
// and cut, removing pictures, uploads in order through presigned PUTs, the
// request, refusals and closing back to the settings page.
#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <stdexcept>

#include "moments/moment_service.h"
#include "platform/image_picker.h"
#include "settings/feedback_page.h"
#include "settings_fixture.h"

using namespace zelvora;
using namespace zelvora::settings;
using namespace zelvora::test;

namespace {

// Hands back the files it is given and records the limits it was asked for.
class FeedbackFakePicker : public ImagePicker {
public:
    QCoro::Task<std::optional<QString>> pickImage() override {
        co_return files.isEmpty() ? std::nullopt : std::optional<QString>(files.first());
    }
    QCoro::Task<QStringList> pickImages(int max) override {
        limits.append(max);
        if (fails) throw std::runtime_error("picker broke");
        co_return files;
    }
    QStringList files;
    QList<int> limits;
    bool fails = false;
};

class FeedbackTest : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        moments = std::make_unique<moments::MomentService>(*graph->api, uploads.get());
        ImagePicker::setCurrent(&picker);
    }
    void TearDown() override {
        ImagePicker::setCurrent(nullptr);
        moments.reset();
        SettingsFixture::TearDown();
    }
    QString picture(const QString& name, int side) {
        QImage image(side, side, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(side % 360, 200, 200));
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }
    // The feedback page over the settings stand-in in the detail pane.
    FeedbackPage* openPage() {
        showWindow(true);
        auto* below = new QWidget;
        replaceDetailPage(stack, below);
        below->setParent(window);
        below->show();
        auto* page = new FeedbackPage(*graph->api, *moments);
        presentAdaptive(below, page);
        page->setParent(window);
        page->resize(600, 800);
        page->show();
        return page;
    }
    bool submitted(FeedbackPage* page) {
        return waitUntil([page] { return !page->submitting(); }, 30'000);
    }
    static QList<int> sides(const QStringList& files) {
        QList<int> out;
        for (const QString& file : files) out.append(QImage(file).width());
        return out;
    }
    QByteArray storedBytes(const QString& url) const {
        const qsizetype at = url.indexOf("/objects/");
        return at < 0 ? QByteArray() : server->object(url.mid(at + 9));
    }
    FeedbackFakePicker picker;
    std::unique_ptr<moments::MomentService> moments;
};

TEST_F(FeedbackTest, TheTextIsCheckedBeforeAnythingIsSent) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    FeedbackPage* page = openPage();
    EXPECT_EQ(page->contentField()->placeholderText(), "请描述您遇到的问题或建议...");
    const struct {
        QString text;
        const char* toast;
    } refused[] = {
        {"   \n\t ", "请输入反馈内容"},
        // 2,000 characters, one of them outside the basic plane: 2,001 units.
        {QString(1999, 'a') + QString::fromUtf8("😀"), "反馈内容不能超过2000字"},
    };
    for (const auto& r : refused) {
        page->contentField()->setPlainText(r.text);
        page->submitFeedback();
        EXPECT_EQ(toastText(), QString::fromUtf8(r.toast));
        EXPECT_FALSE(page->submitting());
    }
    EXPECT_TRUE(requestsTo("/api/feedback").isEmpty());

    // The field itself stops at 2,000 characters.
    page->contentField()->setPlainText(QString(2100, 'b'));
    EXPECT_EQ(page->contentField()->toPlainText().size(), 2000);

    // Exactly 2,000 units go, with an empty picture list.
    page->contentField()->setPlainText(QString(2000, 'c'));
    page->submitFeedback();
    ASSERT_TRUE(submitted(page));
    ASSERT_EQ(server->feedbackReceived().size(), 1);
    EXPECT_EQ(server->feedbackReceived().first().value("content").toString(), QString(2000, 'c'));
    const QJsonObject body = bodyOf(requestsTo("/api/feedback").first());
    EXPECT_TRUE(body.value("images").isArray());
    EXPECT_TRUE(body.value("images").toArray().isEmpty());
    EXPECT_EQ(toastText(), "反馈已提交，请留意官方账号通知");
    // Closed back to the page below it in the detail pane.
    EXPECT_EQ(stack->pages().size(), 1);
}

TEST_F(FeedbackTest, TheSubmitLabelFitsItsButton) {
    FeedbackPage* page = openPage();
    auto* button = page->findChild<QWidget*>("FeedbackSubmit");
    ASSERT_NE(button, nullptr);
    const QImage img = button->grab().toImage();
    // The white ink of "提交反馈" on the blue pill, row by row (inside the
    // pill's straight middle, clear of its rounded ends and its edge).
    int top = img.height(), bottom = -1;
    for (int y = 2; y < img.height() - 2; ++y)
        for (int x = img.height(); x < img.width() - img.height(); ++x)
            if (QColor(img.pixel(x, y)).lightness() > 230) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(bottom, top) << "no label drawn";
    // A button label sits inside the pill with room above and below.
    EXPECT_LE(bottom - top + 1, img.height() * 0.45)
        << "label " << bottom - top + 1 << " px in a " << img.height() << " px button";
    EXPECT_GT(top, img.height() / 5);
}

TEST_F(FeedbackTest, PicturesArePickedUpToFourAndSentInTheirOrder) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    FeedbackPage* page = openPage();
    const QString a = picture("a.png", 11), b = picture("b.png", 12), c = picture("c.png", 13),
                  d = picture("d.png", 14), e = picture("e.png", 15);
    picker.files = {a, b, c};
    page->pickFeedbackImages();
    ASSERT_TRUE(waitUntil([&] { return page->images().size() == 3; }));
    // With three chosen, one more may come: the picker is asked for one and a
    // longer answer is cut.
    picker.files = {d, e};
    page->pickFeedbackImages();
    ASSERT_TRUE(waitUntil([&] { return page->images().size() == 4; }));
    EXPECT_EQ(picker.limits, (QList<int>{4, 1}));
    // Re-encoded copies, in the order picked (the sides tell them apart).
    EXPECT_EQ(sides(page->images()), (QList<int>{11, 12, 13, 14}));
    // With four, only the warning.
    page->pickFeedbackImages();
    EXPECT_EQ(toastText(), "最多只能选择 4 张图片");
    EXPECT_EQ(picker.limits.size(), 2);
    // The add tile stays beside four pictures.
    EXPECT_NE(page->findChild<QWidget*>("FeedbackAddImage"), nullptr);

    // Removing the first keeps the others in their order, also in the request.
    const QStringList kept = page->images().mid(1);
    page->removeImage(0);
    EXPECT_EQ(page->images(), kept);
    page->contentField()->setPlainText("图片顺序");
    page->submitFeedback();
    ASSERT_TRUE(submitted(page));
    ASSERT_EQ(server->feedbackReceived().size(), 1);
    const QJsonArray urls = server->feedbackReceived().first().value("images").toArray();
    ASSERT_EQ(urls.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QFile f(kept[i]);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(storedBytes(urls[i].toString()), f.readAll()) << "picture " << i;
    }
    EXPECT_EQ(sides(kept), (QList<int>{12, 13, 14}));
}

TEST_F(FeedbackTest, PicturesGoOutReencodedWithoutThePhotosMetadata) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    FeedbackPage* page = openPage();
    // A camera JPEG with an Exif block naming where it was taken.
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(0x33, 0x99, 0x66));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "JPG", 100));
    const QByteArray exif = QByteArray("Exif\0\0MM\0*\0\0\0\x08\0\0\0\0\0\0", 20) +
                            QByteArray("GPS 31.2304N 121.4737E");
    const int length = int(exif.size()) + 2;
    jpeg.insert(2, QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + exif);
    const QString photo = dir.filePath("camera.jpg");
    QFile out(photo);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(jpeg);
    out.close();

    picker.files = {photo};
    page->pickFeedbackImages();
    ASSERT_TRUE(waitUntil([&] { return page->images().size() == 1; }));
    EXPECT_NE(page->images().first(), photo);
    page->contentField()->setPlainText("照片");
    page->submitFeedback();
    ASSERT_TRUE(submitted(page));
    ASSERT_EQ(server->feedbackReceived().size(), 1);
    const QJsonArray urls = server->feedbackReceived().first().value("images").toArray();
    ASSERT_EQ(urls.size(), 1);
    const QByteArray sent = storedBytes(urls[0].toString());
    ASSERT_TRUE(sent.startsWith("\xFF\xD8")) << "not a JPEG";
    EXPECT_NE(sent, jpeg);
    EXPECT_FALSE(sent.contains("GPS 31.2304N")) << "the photo's place went out";
    EXPECT_FALSE(sent.contains("Exif"));
    EXPECT_EQ(QImage::fromData(sent).size(), QSize(40, 30));
}

TEST_F(FeedbackTest, FailuresKeepThePageAndSayWhy) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    FeedbackPage* page = openPage();
    picker.fails = true;
    page->pickFeedbackImages();
    ASSERT_TRUE(waitUntil([] { return toastText() == "选取图片失败，请重试"; }));
    picker.fails = false;

    picker.files = {picture("one.png", 21), picture("two.png", 22)};
    page->pickFeedbackImages();
    ASSERT_TRUE(waitUntil([&] { return page->images().size() == 2; }));
    page->contentField()->setPlainText("上传失败时");
    // The second picture's upload fails: nothing is sent, the page stays.
    int presigns = 0;
    QObject::connect(server.get(), &DevServer::requestReceived, page,
                     [&](const QString&, const QString& path) {
                         if (path.contains("/upload/") && ++presigns == 2)
                             server->failNextRequests(20, 500, "/appserver/api/upload");
                     });
    page->submitFeedback();
    EXPECT_TRUE(page->submitting());
    ASSERT_TRUE(submitted(page));
    EXPECT_TRUE(server->feedbackReceived().isEmpty());
    EXPECT_FALSE(toastText().isEmpty());
    EXPECT_FALSE(toastText().contains("Exception: "));
    EXPECT_EQ(page->images().size(), 2);
    EXPECT_EQ(page->contentField()->toPlainText(), "上传失败时");
    EXPECT_EQ(stack->pages().size(), 2);

    // A refusal of the feedback itself shows its message.
    page->removeImage(1);
    page->removeImage(0);
    server->failNextRequests(1, 500, "/appserver/api/feedback");
    page->submitFeedback();
    ASSERT_TRUE(submitted(page));
    EXPECT_EQ(toastText(), "服务暂时不可用");
    EXPECT_EQ(stack->pages().size(), 2);
}

}  // namespace

namespace {

// The file-dialog picker chooses several pictures at once and keeps the first
// ones up to its limit.
TEST(FileDialogPictures, SeveralAreChosenAndCutAtTheLimit) {
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QTemporaryDir dir;
    QStringList names{"p1.png", "p2.png", "p3.png"};
    for (const QString& n : names) {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(dir.filePath(n)));
    }
    QWidget window;
    window.resize(900, 700);
    window.show();
    QApplication::setActiveWindow(&window);
    FileDialogImagePicker picker;
    auto picking = std::make_shared<QStringList>();
    auto done = std::make_shared<bool>(false);
    picker.pickImages(2).then([picking, done](QStringList files) {
        *picking = files;
        *done = true;
    });
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
        if (!dialog) dialog = window.findChild<QFileDialog*>();
        return dialog && dialog->isVisible();
    })) << "no picture picker showed";
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    dialog->setDirectory(dir.path());
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText("\"p1.png\" \"p2.png\" \"p3.png\"");
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return *done; })) << "the picker never answered";
    EXPECT_EQ(*picking, (QStringList{dir.filePath("p1.png"), dir.filePath("p2.png")}));

    // A limit below one asks nothing.
    auto none = std::make_shared<bool>(false);
    picker.pickImages(0).then([none](QStringList files) { *none = files.isEmpty(); });
    EXPECT_TRUE(waitUntil([&] { return *none; }));
}

}  // namespace
