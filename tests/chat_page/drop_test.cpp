// Files dragged over the page: the overlay while they hover, the send-files
// dialog when they are dropped.

#include <QDragEnterEvent>
#include <QMimeData>
#include <QTemporaryFile>

#include "chat/page/drop_overlay.h"
#include "page_fixture.h"
#include "render/send_files_dialog.h"

namespace zelvora::test {
namespace {

// Sends hand-built drag events straight to the chat page, so no real drag session is needed, and
// reads the page's drag state and overlay after them. The first test runs enter, leave, enter,
// drop over one temporary file and ends in the dialog; the second offers plain text and expects no
// drag to begin. The dialog is looked up among the application's widgets, and the result is polled
// because it may appear after the drop event has returned.
class DropTest : public PageFixture {
protected:
    render::SendFilesDialog* dialog() const {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* d = qobject_cast<render::SendFilesDialog*>(w)) return d;
        return nullptr;
    }
};

TEST_F(DropTest, TheOverlayFollowsTheDragAndADropOpensTheSendFilesDialog) {
    connectQuietly();
    openPage(directMap());
    // The X's become a unique part of the name and the .pdf ending stays. The file is deleted with
    // this object, so it has to outlive the dialog's use of it.
    QTemporaryFile file(dir.path() + QStringLiteral("/report-XXXXXX.pdf"));
    ASSERT_TRUE(file.open());
    file.write("pdf");
    file.flush();

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(file.fileName())});
    const QPoint at(page->width() / 2, page->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(page, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(page->isDragging());
    EXPECT_TRUE(page->dropOverlay()->isVisible());
    EXPECT_EQ(page->dropOverlay()->geometry(), page->rect());

    QDragLeaveEvent leave;
    QApplication::sendEvent(page, &leave);
    EXPECT_FALSE(page->isDragging());
    EXPECT_TRUE(page->dropOverlay()->isHidden());

    // The leave ended the first drag, so the page has to be dragging again before the drop can
    // show that it resets that state.
    QApplication::sendEvent(page, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(page, &drop);
    EXPECT_FALSE(page->isDragging());
    EXPECT_TRUE(page->dropOverlay()->isHidden());
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_EQ(dialog()->files(), QStringList{file.fileName()});
    dialog()->cancel();
    // Gives a message sent in spite of the cancel time to reach the list before it is checked.
    pump(50);
    EXPECT_TRUE(page->chatState()->messages().isEmpty());
}

TEST_F(DropTest, DragsWithoutFilesAreNotTaken) {
    connectQuietly();
    openPage(directMap());
    QMimeData mime;
    mime.setText(QStringLiteral("just text"));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    QApplication::sendEvent(page, &enter);
    EXPECT_FALSE(page->isDragging());
}

}  // namespace
}  // namespace zelvora::test
