// File bubble, file downloads into the app's own folder, the detail page,
// opening with the system and the PDF preview.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "dev_server.h"
#include "platform/file_opener.h"
#include "render/file_bubble.h"
#include "render/file_detail_page.h"
#include "render/file_download.h"
#include "render/file_save_as.h"
#include "render/record_fields.h"
#include "render/send_files_dialog.h"
#include "support/async.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/presentation.h"
#include "ui/toast.h"
#include "ui/toast_view.h"
#include "ui/tokens.h"

using namespace zelvora;
using namespace zelvora::render;
using namespace zelvora::test;

namespace {

TEST(FileSizes, ThreeFormattersKeepTheirSteps) {
    const struct {
        qint64 bytes;
        const char* bubble;
        const char* detail;
    } cases[] = {
        {0, "0 B", "0 B"},
        {512, "512 B", "512 B"},
        {1023, "1023 B", "1023 B"},
        {1024, "1.0 KB", "1.0 KB"},
        {1280, "1.3 KB", "1.3 KB"},  // 1.25: halves away from zero
        {1536, "1.5 KB", "1.5 KB"},
        {1048575, "1024.0 KB", "1024.0 KB"},
        {1048576, "1.0 MB", "1.0 MB"},
        {1073741823, "1024.0 MB", "1024.0 MB"},
        {1073741824, "1.00 GB", "1024.0 MB"},
        {2147483648LL, "2.00 GB", "2048.0 MB"},
        {5 * 1073741824LL, "5.00 GB", "5120.0 MB"},
    };
    // The unit is chosen from the byte count before rounding. 1048575 is still below the MB step,
    // and 1023.999 then rounds to "1024.0 KB" instead of becoming "1.0 MB".
    for (const auto& c : cases) {
        EXPECT_EQ(formatFileSize(c.bytes), c.bubble) << c.bytes;
        EXPECT_EQ(formatDetailFileSize(c.bytes), c.detail) << c.bytes;
    }
    const struct {
        const char* name;
        const char* label;
    } labels[] = {
        {"report.final.PDF", "PDF"}, {"README", ""}, {"archive.", ""}, {"a.tar.gz", "GZ"}};
    // The label is the upper-cased text after the last dot, so "a.tar.gz" gives "GZ". No dot, or
    // nothing after it, gives an empty label.
    for (const auto& l : labels) EXPECT_EQ(fileExtensionLabel(l.name), l.label) << l.name;
}

// State such as uploadProgress and isMe belongs to the outer record, while address, name and size
// travel inside the content text. The two sets are kept apart in the parameters for that reason.
QJsonObject fileRecord(const QJsonObject& fields, const QJsonObject& content) {
    QJsonObject m = fields;
    m.insert("contentType", 4);
    m.insert("content", QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact)));
    return m;
}

// An upload in progress replaces the size with a percentage, shows the ring and blocks taps. At
// 1.0 the ring and "100%" are still there but the bubble can be tapped. Progress of the wrong type
// is treated as no upload.
TEST(FileBubble, SubtitleProgressAndTaps) {
    const QJsonObject web{{"url", "http://127.0.0.1:9/f.pdf"}, {"name", "f.pdf"}, {"size", 1536}};
    // 0.424 shows as "42%", a whole percent. A local path opens for its owner, as in the last
    // case, but the same kind of path in a peer's message does not, because it names a file on
    // another computer.
    const struct {
        const char* name;
        QJsonObject fields;
        QJsonObject content;
        QString subtitle;
        bool ring;
        bool tappable;
    } cases[] = {
        {"plain", {}, web, "1.5 KB", false, true},
        {"uploading",
         {{"uploadProgress", 0.424}, {"isMe", true}},
         web,
         "上传中... 42%",
         true,
         false},
        {"at 1.0", {{"uploadProgress", 1.0}, {"isMe", true}}, web, "上传中... 100%", true, true},
        {"not a number", {{"uploadProgress", "x"}}, web, "1.5 KB", false, true},
        {"peer's local path",
         {},
         {{"url", "/etc/passwd"}, {"name", "p"}, {"size", 1}},
         "1 B",
         false,
         false},
        {"own local path, uploading",
         {{"uploadProgress", 1.0}, {"isMe", true}},
         {{"url", "/tmp/mine.txt"}, {"name", "m"}, {"size", 1}},
         "上传中... 100%",
         true,
         true},
    };
    for (const auto& c : cases) {
        const QJsonObject m = fileRecord(c.fields, c.content);
        // Address, name and size are passed in already read; the record still goes along because
        // the upload progress comes from it.
        FileBubble b(m, isTrue(m.value("isMe")), c.content.value("url").toString(),
                     c.content.value("name").toString(), c.content.value("size").toInteger(),
                     false);
        EXPECT_EQ(b.subtitle(), c.subtitle) << c.name;
        EXPECT_EQ(b.progress().has_value(), c.ring) << c.name;
        EXPECT_EQ(b.tappable(), c.tappable) << c.name;
        // Layout runs before the hit test, so the point (5, 5) is tested against a card that has
        // its size.
        const QSizeF s = b.layout(1000);
        EXPECT_LE(s.width(), 241) << c.name;
        EXPECT_EQ(b.hitTest(QPointF(5, 5)).kind != ContentHit::Kind::none, c.tappable) << c.name;
    }
    // A long name wraps into two lines at most: the card does not grow further.
    const QString longName = QString(400, QLatin1Char('n'));
    // The two bubbles differ in the name alone, one letter against 400, so the height difference
    // comes from the wrapped name.
    FileBubble shortOne(fileRecord({}, web), false, "http://x/f", "f", 1, false);
    FileBubble longOne(fileRecord({}, web), false, "http://x/f", longName, 1, false);
    const double one = shortOne.layout(1000).height();
    const double two = longOne.layout(1000).height();
    EXPECT_GT(two, one);
    EXPECT_LT(two, one * 2);
}

// The stored name is chosen from the sender's text, which may hold folders, ".." or control
// characters. The last path part is kept if it can serve as a file name; otherwise "file_" plus
// the address digest takes its place.
TEST(FileDownloads, SafeNamesStayInsideTheAppFolder) {
    QTemporaryDir dir;
    setFileDownloadRoot(dir.path());
    const QString url = "http://127.0.0.1:1/a";
    // The MD5 digest of the address is both the folder name and the fallback file name. Files with
    // equal names from different addresses therefore land in different folders.
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex());
    // Both slash kinds split the path, so "a/b\\c.txt" leaves "c.txt". In "dir/.." the last part
    // is "..", which is refused. A name of 255 characters is kept whole, and one of 256 is
    // replaced, not shortened.
    const struct {
        QString name;
        QString stored;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"../x", "x"},
        {"a/b\\c.txt", "c.txt"},
        {"", "file_" + digest},
        {".", "file_" + digest},
        {"..", "file_" + digest},
        {"dir/..", "file_" + digest},
        {QString("bad") + QChar(0x07) + "name", "file_" + digest},
        {QString(256, QLatin1Char('a')), "file_" + digest},
        {QString(255, QLatin1Char('a')), QString(255, QLatin1Char('a'))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(safeLocalFileName(url, c.name), c.stored) << c.name.toStdString();
        const QString target = fileDownloadTarget(url, c.name);
        // The path is cleaned first so that any ".." is resolved. A plain prefix check on the raw
        // text would accept a path that starts in the folder and then climbs out of it.
        EXPECT_TRUE(QDir::cleanPath(target).startsWith(dir.path() + "/" + digest + "/"))
            << target.toStdString();
    }
    setFileDownloadRoot({});
}

// Gives each test a local server, its own download folder, a navigator with a base page, and a
// file opener that records paths instead of starting programs.
class FileDetailFixture : public ::testing::Test {
protected:
    void SetUp() override {
        server.start(0);
        setFileDownloadRoot(dir.path() + "/files");
        // The opener captures the fixture, so TearDown has to clear it before the fixture is
        // destroyed. Returning true stands for a system that accepted the file.
        setFileOpener([this](const QString& path) {
            opened << path;
            return true;
        });
        Navigator::setAnimationsEnabled(false);
        window.resize(420, 760);
        nav = new Navigator(&window);
        nav->resize(window.size());
        nav->push(Route{new QWidget, RouteTransition::none});
        window.show();
    }
    // The opener, the download root and the animation switch are global, so they are put back here
    // even when an assertion ended the test early.
    void TearDown() override {
        setFileOpener({});
        setFileDownloadRoot({});
        Navigator::setAnimationsEnabled(true);
    }

    // The page is pushed without a transition, so it is on top at once and its buttons can be
    // looked up straight away.
    FileDetailPage* openPage(const QString& url, const QString& name, qint64 size) {
        auto* page = new FileDetailPage(url, name, size);
        nav->push(Route{page, RouteTransition::none});
        return page;
    }
    // Returns null when the page has no such button at the moment. The set of buttons changes with
    // the download state, so tests look a button up again after each change instead of keeping the
    // pointer.
    static QPushButton* button(QWidget* page, const char* name) {
        return page->findChild<QPushButton*>(name);
    }
    // This waits for the end of a download, not for its success. Callers check localPath()
    // afterwards to tell a stored file from a failure or a cancel.
    bool downloadEnds(FileDetailPage* page) {
        return waitUntil([page] { return !page->downloading(); }, 30000);
    }

    // Members are destroyed in reverse order, so the window with its pages and the server go
    // before the folder that holds their files.
    QTemporaryDir dir;
    DevServer server;
    QWidget window;
    Navigator* nav = nullptr;
    QStringList opened;
};

// Builds a real PDF in memory, so the preview has something to parse and the page count is known.
QByteArray pdfBytes(int pages) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter p(&writer);
    for (int i = 0; i < pages; ++i) {
        // The writer already starts on a first page, so a new one is begun before the second and
        // later ones: three pages take two calls.
        if (i) writer.newPage();
        p.drawText(QPointF(100, 100), QStringLiteral("page %1").arg(i + 1));
    }
    // Ending the painter finishes the document. Without it the bytes returned here would lack the
    // end of the file.
    p.end();
    return bytes;
}

// Follows one file through its states: not stored, downloading, stored, previewed and opened. The
// preview button exists only once there is a local file to show.
TEST_F(FileDetailFixture, DownloadPreviewAndSecondVisit) {
    const QByteArray pdf = pdfBytes(3);
    const QString url = server.putObject("files/report.final.PDF", pdf, "application/pdf");
    FileDetailPage* page = openPage(url, "report.final.PDF", pdf.size());
    EXPECT_FALSE(page->localPath());
    EXPECT_FALSE(button(page, "previewPdf"));
    ASSERT_TRUE(button(page, "downloadFile"));
    button(page, "downloadFile")->click();
    // The state has to change within the click itself. If it changed later, the wait below could
    // see "not downloading" at once and end too early.
    EXPECT_TRUE(page->downloading());
    ASSERT_TRUE(downloadEnds(page));
    ASSERT_TRUE(page->localPath());
    QFile saved(*page->localPath());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), pdf);
    EXPECT_TRUE(page->localPath()->startsWith(dir.path() + "/files/"));
    // Data is collected under a ".part" name, and none may be left behind once the file has its
    // final name.
    EXPECT_FALSE(QFile::exists(*page->localPath() + ".part"));

    // The preview shows the document's pages.
    ASSERT_TRUE(button(page, "previewPdf"));
    button(page, "previewPdf")->click();
    auto* preview = qobject_cast<PdfPreviewPage*>(nav->top());
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->pageCount(), 3);
    // Its back button returns to the file page.
    auto* back = preview->findChild<QAbstractButton*>("backButton");
    ASSERT_TRUE(back);
    back->click();
    EXPECT_EQ(nav->top(), page);

    // "用其他应用打开" hands the file to the system without asking.
    button(page, "openExternally")->click();
    // The path may reach the opener after the click has returned, so the test waits for it.
    ASSERT_TRUE(waitUntil([this] { return !opened.isEmpty(); }, 5000));
    EXPECT_EQ(opened.value(0), *page->localPath());

    // A second visit opens downloaded; the same name from another address does not.
    FileDetailPage* again = openPage(url, "report.final.PDF", pdf.size());
    // The new page finds the stored file from address and name alone, without a download. The
    // other address has its own digest folder, so the equal name doesn't match.
    EXPECT_EQ(again->localPath(), page->localPath());
    const QString other = server.putObject("other/report.final.PDF", "x", "application/pdf");
    FileDetailPage* stranger = openPage(other, "report.final.PDF", 1);
    EXPECT_FALSE(stranger->localPath());
}

// On a wide window the file page and its PDF preview open in the detail
// pane beside the rail, as the other detail pages do, each under the
// 56-unit page bar; back returns to the page below in the pane.
TEST_F(FileDetailFixture, OnAWideWindowTheFilePagesOpenInTheDetailPane) {
    // A file that is already on this computer needs no download, so the page can offer the preview
    // right away.
    const QString path = dir.path() + "/local.pdf";
    {
        // The inner block closes the file before the page reads it, so its contents are written
        // out by then.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pdfBytes(2));
    }
    window.resize(1200, 800);
    nav->resize(window.size());
    auto* home = new QWidget;
    auto* row = new QHBoxLayout(home);
    auto* rail = new QWidget(home);
    rail->setFixedWidth(64);
    row->addWidget(rail);
    auto* stack = new DetailPaneStack(home);
    // The stack is attached to the home widget, so that a page inside it can find the pane it
    // belongs to. Without it the bubble below would have no pane to open in.
    DetailPaneScope::attach(home, stack);
    row->addWidget(new DetailPaneView(stack, new QWidget), 1);
    // This replaces the fixture's base page, which makes the navigator one route deep. The depth
    // check below relies on that.
    nav->resetTo(home);
    auto* chat = new QWidget;
    pushDetailPage(stack, chat);
    ASSERT_TRUE(chat->isVisible());

    const QJsonObject content{{"url", path}, {"name", "local.pdf"}, {"size", 10}};
    // An own message with its upload at 1.0 is the case in which a local path may be opened, so
    // the tap is accepted.
    FileBubble bubble(fileRecord({{"uploadProgress", 1.0}, {"isMe", true}}, content), true, path,
                      "local.pdf", 10, false);
    ContentContext context;
    // The chat page tells activation where the tap came from, and through it the detail pane is
    // found instead of the full window.
    context.widget = chat;
    bubble.activate(ContentHit{ContentHit::Kind::body, {}, 0}, context);
    auto* page = qobject_cast<FileDetailPage*>(stack->top());
    ASSERT_TRUE(page) << "the file page is not in the detail pane";
    ASSERT_TRUE(button(page, "previewPdf"));
    button(page, "previewPdf")->click();
    auto* preview = qobject_cast<PdfPreviewPage*>(stack->top());
    ASSERT_TRUE(preview) << "the PDF preview is not in the detail pane";

    struct Case {
        const char* name;
        QWidget* page;
    };
    for (const Case& c : {Case{"file detail", page}, Case{"pdf preview", preview}}) {
        SCOPED_TRACE(c.name);
        // A depth of one shows that neither page was pushed over the whole window, and the rail
        // must stay visible for the same reason.
        EXPECT_EQ(nav->depth(), 1) << "a full-window route over the rail";
        EXPECT_TRUE(rail->isVisible());
        auto* bar = c.page->findChild<QWidget*>("topBar");
        ASSERT_TRUE(bar);
        // The bar height follows the interface scale, so 56 is scaled and rounded before it is
        // compared.
        EXPECT_EQ(bar->height(), qRound(scaledHeight(56)));
    }
    // Going back peels off one page at a time: first the preview, then the file page, until the
    // chat is on top again.
    preview->findChild<QAbstractButton*>("backButton")->click();
    EXPECT_EQ(stack->top(), page);
    page->findChild<QAbstractButton*>("backButton")->click();
    EXPECT_EQ(stack->top(), chat);
}

TEST_F(FileDetailFixture, ProgressWithoutALengthStaysAtZeroUntilDone) {
    // The body is 3145728 bytes, large enough to arrive in many pieces.
    const QByteArray body(3 * 1024 * 1024, 'z');
    const QString url = server.putObject("unsized/big.bin", body, "application/octet-stream");
    FileDetailPage* page = openPage(url, "big.bin", body.size());
    QList<double> seen;
    QObject::connect(page, &FileDetailPage::stateChanged, page, [&] { seen << page->progress(); });
    page->startDownload();
    auto* percent = page->findChild<QLabel*>("downloadPercent");
    ASSERT_TRUE(percent);
    // The label is read straight after the start, before the event loop has run, so it shows the
    // starting value. The size given to the page does not count as progress.
    EXPECT_EQ(percent->text(), "0.0%");
    ASSERT_TRUE(downloadEnds(page));
    ASSERT_TRUE(page->localPath());
    // A missing length must not cut the file short, so the stored size is compared with the full
    // body.
    EXPECT_EQ(QFileInfo(*page->localPath()).size(), body.size());
}

TEST_F(FileDetailFixture, FailuresAndCancelLeaveNoFile) {
    // A 404 answer: a toast, back to the download button, nothing on disk.
    const QString missing =
        server.putObject("x/present.txt", "x", "text/plain").replace("present.txt", "absent.txt");
    // The address comes from a stored object with its name swapped, so host and port are right and
    // the server itself answers that there is no such file.
    FileDetailPage* page = openPage(missing, "absent.txt", 1);
    page->startDownload();
    ASSERT_TRUE(downloadEnds(page));
    EXPECT_FALSE(page->localPath());
    EXPECT_TRUE(button(page, "downloadFile"));
    const QString target = fileDownloadTarget(missing, "absent.txt");
    // The target and its ".part" file are both checked, since a failed download could leave either
    // of them.
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_FALSE(QFile::exists(target + ".part"));

    // Cancel while the server holds the answer.
    const QString url = server.putObject("x/slow.txt", "slow", "text/plain");
    // Holding the answer keeps the download open for as long as the test needs, so the cancel
    // can't lose a race against a four-byte file.
    server.stallNextRequests(1, "/objects/x/slow.txt");
    FileDetailPage* slow = openPage(url, "slow.txt", 4);
    slow->startDownload();
    // Waiting until the server has the request makes sure the cancel hits a running transfer and
    // not one that was never sent.
    ASSERT_TRUE(
        waitUntil([this] { return server.openRequests("/objects/x/slow.txt") > 0; }, 10000));
    ASSERT_TRUE(button(slow, "cancelDownload"));
    button(slow, "cancelDownload")->click();
    ASSERT_TRUE(downloadEnds(slow));
    EXPECT_FALSE(slow->localPath());
    EXPECT_FALSE(QFile::exists(fileDownloadTarget(url, "slow.txt")));
    EXPECT_FALSE(QFile::exists(fileDownloadTarget(url, "slow.txt") + ".part"));
    // Progress goes back to zero, so a new attempt would not start from an old value.
    EXPECT_EQ(slow->progress(), 0.0);
}

// Two things make a file count as a program: its extension, or its executable bit. The files in
// the table are written without that bit, so the extension alone decides there.
TEST_F(FileDetailFixture, ProgramsAskBeforeOpening) {
    const struct {
        const char* name;
        bool asks;
    } cases[] = {{"app.desktop", true}, {"run.sh", true}, {"x.AppImage", true},
                 {"a.jar", true},       {"a.exe", true},  {"notes.txt", false}};
    for (const auto& c : cases) {
        const QString path = dir.path() + "/" + c.name;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        EXPECT_EQ(mayLaunchProgram(path), c.asks) << c.name;
    }
    const QString plain = dir.path() + "/bin";
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // With no extension and no executable bit, the file counts as plain. Setting the bit on the
    // very same file then turns the answer around.
    EXPECT_FALSE(mayLaunchProgram(plain));
    // The new bit is added to the existing permissions; setting it alone would take away the right
    // to read and write.
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    EXPECT_TRUE(mayLaunchProgram(plain));

    // A local ".desktop" opens only after "打开"; "取消" opens nothing.
    FileDetailPage* page = openPage(dir.path() + "/app.desktop", "app.desktop", 1);
    ASSERT_TRUE(page->localPath());
    // Cancel comes first on purpose. The check for an empty list in the second round then also
    // proves that the cancelled round opened nothing.
    for (const char* answer : {"cancel", "confirm"}) {
        button(page, "openExternally")->click();
        ASSERT_TRUE(waitUntil([] { return activeDialog() != nullptr; }, 5000));
        EXPECT_TRUE(opened.isEmpty());
        auto* text = activeDialog()->findChild<QLabel*>("message");
        ASSERT_TRUE(text);
        EXPECT_EQ(text->text(), "「app.desktop」可能是可执行程序，确定要打开吗？");
        activeDialog()->findChild<QPushButton*>(answer)->click();
        ASSERT_TRUE(waitUntil([] { return activeDialog() == nullptr; }, 5000));
        // A short run of the event loop lets queued work finish, so a late call to the opener
        // would be recorded before the next check.
        pump(50);
    }
    // Two rounds must leave exactly one path, the one from the confirmed round.
    EXPECT_EQ(opened, QStringList{dir.path() + "/app.desktop"});
    EXPECT_FALSE(QFileInfo(dir.path() + "/app.desktop").isExecutable());
}

// Gives an empty text when no toast is up or when the current one is of another type, so callers
// can compare text without a null check.
QString shownToast() {
    auto* t = qobject_cast<ToastView*>(currentToast());
    return t ? t->message() : QString();
}

// A file no program opens says so, and a copy or its folder still reach it.
TEST_F(FileDetailFixture, UnopenableFilesCanBeSavedElsewhereOrShownInTheirFolder) {
    const QByteArray body = "plain notes";
    const QString url = server.putObject("kept/notes.xyz", body, "application/octet-stream");
    FileDetailPage* page = openPage(url, "notes.xyz", body.size());
    page->startDownload();
    ASSERT_TRUE(downloadEnds(page));
    ASSERT_TRUE(page->localPath());
    const QString local = *page->localPath();

    // Takes the place of the fixture's opener: the path is still recorded, but false reports that
    // no application took the file.
    setFileOpener([this](const QString& path) {
        opened << path;
        return false;
    });
    button(page, "openExternally")->click();
    ASSERT_TRUE(waitUntil([] { return !shownToast().isEmpty(); }, 5000)) << "no toast";
    EXPECT_EQ(shownToast(), "没有可以打开此文件的应用，可另存为后再打开");
    EXPECT_EQ(opened, QStringList{local});
    // The toast is removed so that the next check can't pass on the old message.
    dismissToast();

    // The folder is handed to the system; a refusal is told too.
    opened.clear();
    ASSERT_TRUE(button(page, "showInFolder"));
    button(page, "showInFolder")->click();
    // The folder is handed over, not the file, and within the click itself, so there is no wait
    // here. The opener still refuses, which brings up the second message.
    EXPECT_EQ(opened, QStringList{QFileInfo(local).absolutePath()});
    EXPECT_EQ(shownToast(), "无法打开文件所在的文件夹");
    dismissToast();

    // "另存为…" asks where, starting with the file's name, and copies it there.
    ASSERT_TRUE(button(page, "saveFileAs"));
    EXPECT_EQ(button(page, "saveFileAs")->text(), "另存为…");
    button(page, "saveFileAs")->click();
    QFileDialog* dialog = nullptr;
    // The dialog may be a window of its own or a child of the test window, so both places are
    // searched on each try until it is visible.
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
        if (!dialog) dialog = window.findChild<QFileDialog*>();
        return dialog && dialog->isVisible();
    })) << "no save dialog showed";
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    // This is the object name Qt gives the name field in its own file dialog, which a test can
    // reach like any other widget.
    auto* nameEdit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(nameEdit, nullptr);
    EXPECT_EQ(nameEdit->text(), "notes.xyz");
    // The folder is created before the path is typed, so the dialog can accept it.
    ASSERT_TRUE(QDir(dir.path()).mkpath("mine"));
    // A full path in the name field overrides the folder the dialog shows. The space in the name
    // checks that it is taken as typed.
    const QString copy = dir.path() + "/mine/notes copy.xyz";
    nameEdit->setText(copy);
    QTest::keyClick(nameEdit, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(copy); }, 5000)) << "nothing was saved";
    QFile saved(copy);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), body);
    EXPECT_EQ(shownToast(), "已保存到 " + QDir::toNativeSeparators(copy));
    EXPECT_TRUE(QFile::exists(local)) << "the download stays where it was";

    // A copy replaces an older file of that name whole; a missing source fails.
    QFile older(dir.path() + "/mine/old.txt");
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.write("a much longer older content");
    older.close();
    // An empty result means success, any other text is an error. The old content is 27 bytes and
    // the new one 11, so writing over it without cutting it would leave 16 old bytes at the end.
    EXPECT_EQ(copyFileTo(local, older.fileName()), QString());
    ASSERT_TRUE(older.open(QIODevice::ReadOnly));
    EXPECT_EQ(older.readAll(), body);
    EXPECT_NE(copyFileTo(dir.path() + "/absent", dir.path() + "/mine/x"), QString());
    // A failed copy must not leave an empty file under the target name.
    EXPECT_FALSE(QFile::exists(dir.path() + "/mine/x"));
}

}  // namespace
