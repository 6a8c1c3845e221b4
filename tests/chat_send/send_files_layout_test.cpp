// The send-files card shows its few rows whole, with their sizes, once the
// sizes have been read: no scroll bar for two files.
#include <QScrollArea>
#include <QScrollBar>

#include "render/send_files_dialog.h"
#include "send_fixture.h"
#include "ui/modal_layer.h"

using namespace zelvora;
using namespace zelvora::test;
using namespace zelvora::render;

namespace {

// Opens the drop confirmation for a 15-byte and a 300,000-byte file, waits until both sizes are
// read, then checks that the rows need no scrolling, and cancels.
class SendFilesLayout : public SendFixture {};

TEST_F(SendFilesLayout, TwoRowsWithTheirSizesFitWithoutAScrollBar) {
    QWidget window;
    window.resize(900, 700);
    window.show();
    const QStringList files{makeFile("路线说明.pdf", 15), makeFile("photos.zip", 300'000)};
    bool done = false;
    // The lambda captures nothing and takes its values as parameters: those are kept in the
    // coroutine's frame, while captures would end with the temporary lambda at the first
    // suspension.
    [](QWidget* window, QStringList files, bool& done) -> QCoro::Task<void> {
        std::optional<QStringList> r;
        r = co_await confirmDroppedFiles(window, files);
        done = true;
    }(&window, files, done);
    ui::ModalLayer* layer = ui::ModalLayer::top();
    ASSERT_TRUE(layer);
    auto* dialog = qobject_cast<SendFilesDialog*>(layer->content());
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(waitUntil([&] { return dialog->sizeOf(files[0]) && dialog->sizeOf(files[1]); }));
    pump(100);  // layouts settle
    auto* scroll = dialog->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_GE(scroll->viewport()->height(), scroll->widget()->sizeHint().height());
    // Cancelling ends the co_await above. The wait for `done` must follow, since the coroutine
    // still holds a reference to that local.
    dialog->cancel();
    ASSERT_TRUE(waitUntil([&] { return done; }));
}

}  // namespace
