// The send-files card shows its few rows whole, with their sizes, once the
// sizes have been read: no scroll bar for two files; and the keyboard goes
// back to where it was when it closes.
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "render/send_files_dialog.h"
#include "send_fixture.h"
#include "ui/modal_layer.h"

using namespace zelvora;
using namespace zelvora::test;
using namespace zelvora::render;

namespace {

class SendFilesCard : public SendFixture {};

TEST_F(SendFilesCard, TwoRowsFitWholeAndTheKeyboardGoesBackOnClose) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->addWidget(new QPushButton(QStringLiteral("before"), &window));
    auto* composer = new QPlainTextEdit(&window);
    column->addWidget(composer);
    column->addWidget(new QPushButton(QStringLiteral("after"), &window));
    window.resize(900, 700);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    composer->setFocus();
    ASSERT_TRUE(composer->hasFocus());
    const QStringList files{makeFile("路线说明.pdf", 15), makeFile("photos.zip", 300'000)};
    bool done = false;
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
    EXPECT_FALSE(composer->hasFocus());
    dialog->cancel();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(composer->hasFocus());
}

}  // namespace
