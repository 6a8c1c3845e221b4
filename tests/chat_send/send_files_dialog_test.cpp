// The send-files dialog offscreen: rows and sizes, remove, add, send,
// cancel and a click outside; and the drop route that goes through it.
#include "render/send_files_dialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include "send_fixture.h"
#include "ui/modal_layer.h"

using namespace zelvora;
using namespace zelvora::test;
using namespace zelvora::render;

namespace {

class SendFilesDialogTest : public SendFixture {
protected:
    void SetUp() override {
        SendFixture::SetUp();
        window.resize(900, 700);
        window.show();
    }
    void TearDown() override {
        window.close();
        SendFixture::TearDown();
    }
    // Opens the dialog; the result lands in `result` once it closes.
    SendFilesDialog* openDialog(const QStringList& files) {
        done = false;
        result.reset();
        [](SendFilesDialogTest* self, QStringList files) -> QCoro::Task<void> {
            std::optional<QStringList> r;
            r = co_await confirmDroppedFiles(&self->window, files);
            self->result = r;
            self->done = true;
        }(this, files);
        ui::ModalLayer* layer = ui::ModalLayer::top();
        return layer ? qobject_cast<SendFilesDialog*>(layer->content()) : nullptr;
    }
    static QStringList texts(SendFilesDialog* dialog, const QString& objectName) {
        QStringList out;
        for (QLabel* l : dialog->findChildren<QLabel*>(objectName))
            if (l->isVisibleTo(dialog)) out.append(l->text());
        return out;
    }
    static QPushButton* button(SendFilesDialog* dialog, const QString& text) {
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == text) return b;
        return nullptr;
    }
    bool loaded(SendFilesDialog* d) {
        for (const QString& f : d->files())
            if (!d->sizeOf(f)) return false;
        return true;
    }

    QWidget window;
    bool done = false;
    std::optional<QStringList> result;
};

TEST(SendFilesDialogParts, IconsSizesAndNames) {
    const QList<std::pair<QString, FileIconKind>> icons{
        {"a.PDF", FileIconKind::pdf},         {"b.tar.gz", FileIconKind::archive},
        {"c.flac", FileIconKind::audio},      {"d.HEIC", FileIconKind::image},
        {"e.mkv", FileIconKind::video},       {"f.docx", FileIconKind::document},
        {"g.csv", FileIconKind::spreadsheet}, {"h.pptx", FileIconKind::presentation},
        {"i.dmg", FileIconKind::package},     {"j.heif", FileIconKind::generic},
        {"noending", FileIconKind::generic},
    };
    for (const auto& [name, kind] : icons)
        EXPECT_EQ(fileIconForExtension(name), kind) << name.toStdString();
    const QList<std::pair<qint64, QString>> sizes{{0, "0 B"},          {1023, "1023 B"},
                                                  {1024, "1.0 KB"},    {1536, "1.5 KB"},
                                                  {1048576, "1.0 MB"}, {1073741824, "1.00 GB"}};
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(formatFileSize(bytes), text) << bytes;
    EXPECT_EQ(displayFileName("/a/b/c.txt"), "c.txt");
    EXPECT_EQ(displayFileName("C:\\Users\\me\\d.doc"), "d.doc");
    EXPECT_EQ(displayFileName("/mixed/dir\\e.pdf"), "e.pdf");
}

TEST_F(SendFilesDialogTest, ListsTheFilesWithSizesAndSendsWhatIsLeftAfterRemovalsAndAdditions) {
    const QString a = makeFile("a.txt", 10);
    const QString b = makeFile("b.pdf", 2048);
    const QStringList given{a, b};
    SendFilesDialog* dialog = openDialog(given);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(texts(dialog, "").contains(QStringLiteral("2 个文件")));
    ASSERT_TRUE(waitUntil([&] { return loaded(dialog); }));
    pump(20);  // the rows are rebuilt after each size
    EXPECT_EQ(texts(dialog, "fileName"), (QStringList{"a.txt", "b.pdf"}));
    EXPECT_EQ(texts(dialog, "fileSize"), (QStringList{"10 B", "2.0 KB"}));
    for (const char* label : {"添加", "取消", "发送"}) {
        QPushButton* b = button(dialog, QString::fromUtf8(label));
        ASSERT_NE(b, nullptr) << label;
        EXPECT_TRUE(b->isEnabled());
    }

    // Added from the picker (a file already listed is listed again), one removed.
    const QString c = makeFile("c.zip", 3 * 1024 * 1024);
    pickers.files = {c, a};
    QTest::mouseClick(button(dialog, "添加"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialog->files().size() == 4; }));
    ASSERT_TRUE(waitUntil([&] { return loaded(dialog); }));
    pump(20);
    EXPECT_TRUE(texts(dialog, "fileSize").contains(QStringLiteral("3.0 MB")));
    dialog->removeAt(0);
    pump(20);
    EXPECT_TRUE(texts(dialog, "").contains(QStringLiteral("3 个文件")));
    QTest::mouseClick(button(dialog, "发送"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, (QStringList{b, c, a}));
    EXPECT_EQ(given, (QStringList{a, b}));  // the caller's list is its own
}

TEST_F(SendFilesDialogTest, CancelEmptyingOrAClickOutsideGiveNothing) {
    const QString a = makeFile("only.txt", 1);
    // Removing the only row.
    SendFilesDialog* dialog = openDialog({a});
    ASSERT_NE(dialog, nullptr);
    QPushButton* remove = dialog->findChild<QPushButton*>("removeFile");
    ASSERT_NE(remove, nullptr);
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(result.has_value());

    dialog = openDialog({a});
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(button(dialog, "取消"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(result.has_value());

    dialog = openDialog({a});
    ASSERT_NE(dialog, nullptr);
    ui::ModalLayer* layer = ui::ModalLayer::top();
    ASSERT_NE(layer, nullptr);
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(result.has_value());
}

TEST_F(SendFilesDialogTest, DroppedFilesAreSentOnlyOnceConfirmedThreeAtATime) {
    messaging::ChatMessageState* chat = openDirect();
    QList<QUrl> urls;
    for (int i = 0; i < 5; ++i)
        urls.append(QUrl::fromLocalFile(makeFile(QStringLiteral("d%1.txt").arg(i), 100 + i)));
    urls.append(QUrl(QStringLiteral("https://example.com/not-a-file.txt")));
    server->setRequestDelay(100, QStringLiteral("/objects/"));
    chat->onFilesDropped(urls, &window);
    ui::ModalLayer* layer = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (layer = ui::ModalLayer::top()) != nullptr; }));
    auto* dialog = qobject_cast<SendFilesDialog*>(layer->content());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->files().size(), 5);
    EXPECT_TRUE(chat->messages().isEmpty());  // nothing before the confirmation
    QTest::mouseClick(button(dialog, "发送"), Qt::LeftButton);
    int most = 0;
    ASSERT_TRUE(waitUntil([&] {
        most = std::max(most, int(chat->uploadIds().size()));
        return fromAlice("chat_message").size() == 5;
    }));
    EXPECT_EQ(most, 3);
    for (const QJsonObject& f : fromAlice("chat_message"))
        EXPECT_EQ(f.value("contentType").toInt(), 4);
}

TEST_F(SendFilesDialogTest, PastedFilePathsGoThroughTheDialogToo) {
    messaging::ChatMessageState* chat = openDirect();
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(makeFile("pasted.txt", 42)),
                   QUrl::fromLocalFile(makeFile("pasted.pdf", 43))});
    QGuiApplication::clipboard()->setMimeData(mime);
    QStringList inserted;
    chat->handlePaste(&window, [&](const QString& t) { inserted.append(t); });
    ui::ModalLayer* layer = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (layer = ui::ModalLayer::top()) != nullptr; }));
    auto* dialog = qobject_cast<SendFilesDialog*>(layer->content());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->files().size(), 2);
    QTest::mouseClick(button(dialog, "取消"), Qt::LeftButton);
    pump(100);
    EXPECT_TRUE(chat->messages().isEmpty());
    EXPECT_TRUE(inserted.isEmpty());
    QGuiApplication::clipboard()->clear();
}

}  // namespace
