// The composer's pickers as a user meets them: the toolkit's own file
// dialogs (offscreen), answered by key and by mouse, each pick sent as a drop
// would be; where they open and at what size; and a pick that cannot be sent
// saying so.
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include "bounded_await.h"
#include "platform/file_dialog_answer.h"
#include "platform/image_picker.h"
#include "render/file_save_as.h"
#include "send_fixture.h"

using namespace zelvora;
using namespace zelvora::test;
using namespace zelvora::messaging;

// The tests start a send as a coroutine over `window`, which suspends on its picker; they then
// look the dialog up among the widgets, answer it as a user would, and wait for the task with
// `ended`. That order matters: waiting for the task before answering would time out, as nothing
// else closes the dialog.
class PickerSend : public SendFixture {
protected:
    void SetUp() override {
        SendFixture::SetUp();
        // The toolkit's dialogs, which a test can drive (there are no others
        // offscreen), and a fresh picker memory for each test.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        // `setCurrent` takes a pointer to a member of this fixture, so TearDown has to take it
        // back before the fixture is destroyed.
        SendPickers::setCurrent(&dialogs);
        window.resize(1000, 700);
        window.show();
    }
    // A test stopped by a failed ASSERT can leave its picker open. Rejecting it first lets the
    // suspended send go on while the chat and server still exist; the base fixture is torn down
    // last.
    void TearDown() override {
        for (QFileDialog* d : window.findChildren<QFileDialog*>()) d->reject();
        SendPickers::setCurrent(nullptr);
        SendFixture::TearDown();
    }

    // The picker the send opened over the window, once it shows.
    QFileDialog* shownPicker() {
        QFileDialog* shown = nullptr;
        // The result of the wait is dropped on purpose: after 10 s without a visible dialog
        // `shown` is still null, and that is what callers must check. The search is recursive, so
        // a dialog under a child of `window` is found too.
        waitUntil(
            [&] {
                for (QFileDialog* d : window.findChildren<QFileDialog*>())
                    if (d->isVisible()) shown = d;
                return shown != nullptr;
            },
            10'000);
        return shown;
    }
    static QPushButton* openButton(QFileDialog* dialog) {
        auto* box = dialog->findChild<QDialogButtonBox*>();
        return box ? box->button(QDialogButtonBox::Open) : nullptr;
    }
    // "fileNameEdit" is the object name the toolkit gives the field inside its own dialog. A
    // native dialog has no such child, and this would return null.
    static QLineEdit* nameField(QFileDialog* dialog) {
        return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    }
    // Reports with ADD_FAILURE and returns a bool, because a fatal assertion in a helper would
    // leave only the helper. Callers wrap it in ASSERT_TRUE to stop the test itself.
    static bool ended(QCoro::Task<void>&& task, const std::string& what) {
        if (endsWithin(std::move(task), 20'000)) return true;
        ADD_FAILURE() << what << ": the send has not ended within 20 s of the pick";
        return false;
    }

    // Declared before `window`, so it is destroyed after it: dialogs still parented to the window
    // go while the pickers that opened them exist.
    FileDialogSendPickers dialogs;
    QWidget window;
};

enum class PickerAnswer { enterInName, openByKeyboard, openByMouse };

TEST_F(PickerSend, EveryWayOfAnsweringThePickersSendsThePick) {
    ChatMessageState* chat = openDirect();
    struct Way {
        const char* name;
        bool media;
        PickerAnswer answer;
        QString file;
    };
    const QList<Way> ways{
        {"Enter in the name field", false, PickerAnswer::enterInName, "notes.pdf"},
        {"the open button by keyboard", false, PickerAnswer::openByKeyboard, "plan.txt"},
        {"the open button by mouse", false, PickerAnswer::openByMouse, "data.zip"},
        {"the picture/video picker", true, PickerAnswer::enterInName, "photo.png"},
    };
    QSignalSpy toasts(chat, &ChatMessageState::toastRequested);
    // Counts the sends so far, since the server's frames add up over the loop. The third way,
    // data.zip, waits until there are 3 chat_message frames, and the last of them is its own.
    int sent = 0;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        const QString path = way.media ? makePicture(way.file, 30, 20) : makeFile(way.file, 700);
        auto task = way.media ? chat->pickAndSendMedia(&window) : chat->pickAndSendFile(&window);
        QFileDialog* dialog = shownPicker();
        ASSERT_NE(dialog, nullptr) << "no picker showed";
        QLineEdit* name = nameField(dialog);
        QPushButton* open = openButton(dialog);
        ASSERT_TRUE(name && open) << "the picker has no name field or open button";
        // An absolute path in the name field picks the file whatever folder the dialog is showing,
        // so the test need not navigate to it.
        name->setText(path);
        switch (way.answer) {
            case PickerAnswer::enterInName:
                name->setFocus();
                QTest::keyClick(name, Qt::Key_Return);
                break;
            case PickerAnswer::openByKeyboard:
                open->setFocus();
                QTest::keyClick(open, Qt::Key_Space);
                break;
            case PickerAnswer::openByMouse:
                QTest::mouseClick(open, Qt::LeftButton);
                break;
        }
        ASSERT_TRUE(ended(std::move(task), way.name));
        ++sent;
        ASSERT_TRUE(waitUntil([&] { return fromAlice("chat_message").size() == sent; }))
            << "no chat_message for the pick";
        const QJsonObject frame = fromAlice("chat_message").last();
        const QJsonObject content = parse(frame.value("content").toString());
        // The picture from the media picker must go out as contentType 1 and the three picks of
        // the file picker as 4; only the latter are checked for the file's name.
        EXPECT_EQ(frame.value("contentType").toInt(), way.media ? 1 : 4);
        EXPECT_TRUE(content.value("url").toString().startsWith("http://"));
        if (!way.media) {
            EXPECT_EQ(content.value("name").toString(), way.file);
        }
        // The user's own file is theirs: sending leaves it where it was.
        EXPECT_TRUE(QFileInfo::exists(path));
    }
    EXPECT_EQ(toasts.count(), 0);
}

TEST_F(PickerSend, ThePickerOpensAtHomeThenWhereTheLastPickCameFromWithItsColumnsWhole) {
    ChatMessageState* chat = openDirect();
    const QString first = makeFile("first.bin", 100);

    auto task = chat->pickAndSendFile(&window);
    QFileDialog* dialog = shownPicker();
    ASSERT_NE(dialog, nullptr) << "no picker showed";
    // Canonical paths are compared, here and for the second picker, so that a symbolic link
    // somewhere in the home or temporary path does not make equal folders look different.
    EXPECT_EQ(dialog->directory().canonicalPath(), QDir::home().canonicalPath());
    // Nothing cut: every column the view shows is as wide as its heading
    // and its entries ask, within the list, and the dialog stays on screen.
    auto* view = dialog->findChild<QTreeView*>();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitUntil([&] { return view->isVisible(); }, 10'000)) << "the list never showed";
    // The dialog's model reads the folder in the background, so rows can come after the view
    // shows. The wait is not asserted because an empty home is no failure: the row loop below then
    // has nothing to measure. The short pump lets the column widths settle.
    waitUntil([&] { return view->model()->rowCount(view->rootIndex()) > 0; }, 5'000);
    pump(100);
    int used = 0;
    for (int i = 0; i < view->header()->count(); ++i) {
        if (view->header()->isSectionHidden(i)) continue;
        used += view->header()->sectionSize(i);
        int wanted = view->header()->sectionSizeHint(i);
        const QModelIndex root = view->rootIndex();
        // Column 0 is held to its heading alone, as `i > 0` skips its rows; the others must also
        // fit their widest entry. With a heading that asks 60 pixels and entries of 48 and 75,
        // `wanted` ends at 75.
        for (int row = 0; i > 0 && row < view->model()->rowCount(root); ++row)
            wanted = std::max(wanted,
                              view->sizeHintForIndex(view->model()->index(row, i, root)).width());
        EXPECT_GE(view->header()->sectionSize(i), wanted) << "column " << i << " is cut";
    }
    EXPECT_LE(used, view->viewport()->width() + 1) << "the columns run past the list";
    const QRect screen = dialog->screen()->availableGeometry();
    EXPECT_LE(dialog->width(), screen.width());
    EXPECT_LE(dialog->height(), screen.height());
    nameField(dialog)->setText(first);
    QTest::keyClick(nameField(dialog), Qt::Key_Return);
    ASSERT_TRUE(ended(std::move(task), "the first pick"));

    // The next picker opens where that file was; Escape sends nothing.
    QSignalSpy toasts(chat, &ChatMessageState::toastRequested);
    // The first pick came from the file picker and this one is the media picker, so the test also
    // shows that the two share the remembered folder.
    auto again = chat->pickAndSendMedia(&window);
    dialog = shownPicker();
    ASSERT_NE(dialog, nullptr) << "no second picker showed";
    EXPECT_EQ(dialog->directory().canonicalPath(), QDir(dir.path()).canonicalPath());
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(ended(std::move(again), "the cancelled pick"));
    // Gives a message sent by mistake time to arrive; the one frame expected is that of first.bin.
    pump(50);
    EXPECT_EQ(fromAlice("chat_message").size(), 1);
    EXPECT_EQ(toasts.count(), 0);
}

TEST_F(PickerSend, ThePickerClosingWithItsWindowEndsThePickWithNothingSent) {
    ChatMessageState* chat = openDirect();
    // On the heap so that the test can delete it in mid-pick; as a child of `window` it is still
    // freed if an assertion ends the test earlier.
    auto* host = new QWidget(&window);
    host->show();
    auto task = chat->pickAndSendFile(host);
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            dialog = host->findChild<QFileDialog*>();
            return dialog && dialog->isVisible();
        },
        10'000))
        << "no picker showed";
    // Takes the dialog with it while the send is suspended on that dialog, so no accepted or
    // rejected answer is given by the test. The task must end all the same, and `dialog` dangles
    // from here on.
    delete host;
    ASSERT_TRUE(ended(std::move(task), "the pick whose window closed"));
    EXPECT_TRUE(chat->messages().isEmpty());
}

TEST_F(PickerSend, TheImagePickerHandsBackTheChosenPicture) {
    const QString picture = makePicture("avatar.png", 16, 16);
    FileDialogImagePicker picker;
    auto picking = picker.pickImage();
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            // `pickImage` is given no parent, so the search goes through the application's windows
            // rather than the children of `window`.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
            if (!dialog) dialog = shownPicker();
            return dialog != nullptr;
        },
        10'000))
        << "no picture picker showed";
    nameField(dialog)->setText(picture);
    QTest::keyClick(nameField(dialog), Qt::Key_Return);
    const auto picked = valueWithin(std::move(picking), 20'000);
    // Two layers of optional: the outer is empty if the task did not finish in 20 s, the inner if
    // it finished without a picture. Both are checked before the double dereference.
    ASSERT_TRUE(picked.has_value()) << "the picture picker never answered";
    ASSERT_TRUE(picked->has_value());
    EXPECT_EQ(**picked, picture);
}

// A pick that cannot be sent says so: a file gone (or unreadable) by the
// time the picker answers, and an upload that fails.
TEST_F(PickerSend, APickThatCannotBeSentSaysSo) {
    // Scripted answers stand in for the dialogs here, because the toolkit's dialog does not accept
    // the name of an existing-file pick that is not on disk.
    SendPickers::setCurrent(&pickers);
    ChatMessageState* chat = openDirect();
    QSignalSpy toasts(chat, &ChatMessageState::toastRequested);
    pickers.file = dir.path() + QStringLiteral("/gone.pdf");
    ASSERT_TRUE(ended(chat->pickAndSendFile(&window), "the pick of a gone file"));
    ASSERT_EQ(toasts.count(), 1);
    EXPECT_EQ(toasts.at(0).at(0).toString(), QStringLiteral("文件不存在或无法读取"));

    // One gone and one readable picture in a single pick: the toast count rises from 1 to 2, and
    // the readable one must still go out.
    pickers.media = {{dir.path() + QStringLiteral("/gone.png"), "image/png"},
                     {makePicture("here.png", 6, 6), "image/png"}};
    ASSERT_TRUE(ended(chat->pickAndSendMedia(&window), "the pick with a gone picture"));
    ASSERT_EQ(toasts.count(), 2);
    EXPECT_EQ(toasts.at(1).at(0).toString(), QStringLiteral("文件不存在或无法读取"));
    ASSERT_TRUE(waitUntil([&] { return fromAlice("chat_message").size() == 1; }))
        << "the readable picture of that pick was not sent";

    server->failNextRequests(20, 500, QStringLiteral("/appserver/api/upload"));
    pickers.file = makeFile("refused.pdf", 300);
    ASSERT_TRUE(ended(chat->pickAndSendFile(&window), "the pick whose upload fails"));
    ASSERT_EQ(toasts.count(), 3);
    EXPECT_EQ(toasts.at(2).at(0).toString(), QStringLiteral("上传文件失败"));
    // The newest record comes first, so this is refused.pdf and not the picture sent before it.
    EXPECT_TRUE(chat->messages().first().sendFailed.value_or(false));
}

// "文件" takes several files at once; each goes out as its own file message,
// as the files of the send-files dialog do.
TEST_F(PickerSend, TheFileActionTakesSeveralFilesAndSendsEachAsAFile) {
    ChatMessageState* chat = openDirect();
    const QStringList names{"a.pdf", "b.txt", "c.zip"};
    QStringList paths;
    for (const QString& name : names) paths.append(makeFile(name, 300));
    auto task = chat->pickAndSendFile(&window);
    QFileDialog* dialog = shownPicker();
    ASSERT_NE(dialog, nullptr) << "no picker showed";
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    // The real dialog is opened just to read its file mode; the sending of several files is
    // checked below with a scripted answer.
    dialog->reject();
    ASSERT_TRUE(ended(std::move(task), "the cancelled pick"));

    ScriptedPickers scripted;
    scripted.files = paths;
    SendPickers::setCurrent(&scripted);
    ASSERT_TRUE(ended(chat->pickAndSendFile(&window), "the pick of three files"));
    ASSERT_TRUE(waitUntil([&] { return fromAlice("chat_message").size() == 3; }))
        << "not every picked file was sent";
    QStringList sent;
    for (const QJsonObject& frame : fromAlice("chat_message")) {
        EXPECT_EQ(frame.value("contentType").toInt(), 4);
        sent.append(parse(frame.value("content").toString()).value("name").toString());
    }
    // The messages may arrive in any order, so they are sorted before the comparison; `names` is
    // written in sorted order for this.
    sent.sort();
    EXPECT_EQ(sent, names);
    // `scripted` ends with this scope, so the pointer goes back to the member, which outlives the
    // test body.
    SendPickers::setCurrent(&dialogs);
}

// Every file dialog of the app opens at one size, whatever opened it.
TEST_F(PickerSend, EveryFileDialogOpensAtOneSize) {
    ChatMessageState* chat = openDirect();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QString file = makeFile("keep.txt", 10);
    FileDialogImagePicker pictures;
    struct Case {
        const char* name;
        std::function<QCoro::Task<void>()> open;
    };
    // The wrappers give four calls with different results one type. Being coroutines, the lambdas
    // reach their captures through the closure object, so `cases` has to outlive the tasks started
    // from it.
    const QList<Case> cases{
        {"文件", [&]() -> QCoro::Task<void> { co_await chat->pickAndSendFile(&window); }},
        {"图片/视频", [&]() -> QCoro::Task<void> { co_await chat->pickAndSendMedia(&window); }},
        {"image picker",
         [&]() -> QCoro::Task<void> { [[maybe_unused]] auto f = co_await pictures.pickImages(3); }},
        {"另存为", [&]() -> QCoro::Task<void> { co_await render::saveFileAs(&window, file); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto task = c.open();
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                // Cases run one at a time and the previous dialog was rejected, so a visible file
                // dialog is the current one, whichever widget owns it.
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
                return dialog != nullptr;
            },
            10'000))
            << "no dialog showed";
        // The expected size is worked out from the dialog's own parent, which need not be
        // `window`.
        EXPECT_EQ(dialog->size(), fileDialogSize(dialog->parentWidget()));
        dialog->reject();
        ASSERT_TRUE(ended(std::move(task), c.name));
    }
}
