// Every control of the selection features can be named by a reader and
// reached by the keyboard.
#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>

#include "chat/selection/forward_picker_page.h"
#include "chat/selection/multi_select_bar.h"
#include "chat/selection/pinned_messages_bar.h"
#include "chat/selection/report_dialog.h"
#include "selection_fixture.h"
#include "support/accessibility_check.h"

using namespace zelvora;
using namespace zelvora::chat;
using namespace zelvora::test;

namespace {

// Checks one widget at a time, each brought into a state where its optional controls are present.
class Accessible : public SelectionFixture {
protected:
    // `content` alone in an active window.
    void check(QWidget* content) {
        // The layout makes `content` a child of this local window, so it is destroyed when check()
        // returns. Callers pass a heap widget and must not touch it afterwards.
        QWidget w;
        auto* column = new QVBoxLayout(&w);
        column->addWidget(content);
        w.resize(600, 500);
        w.show();
        QApplication::setActiveWindow(&w);
        // A failed ASSERT leaves only check(); the calling test goes on to its next widget.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        const AccessibilityReport report = checkAccessibility(&w);
        EXPECT_TRUE(report.clean()) << report.describe().toStdString();
    }
};

TEST_F(Accessible, BarsPickerAndSheet) {
    auto* pinned = new PinnedMessagesBar;
    pinned->setMayUnpin(true);
    pinned->setItems({QVariantMap{{"messageId", "m1"}, {"content", "一"}},
                      QVariantMap{{"messageId", "m2"}, {"content", "二"}}});
    pinned->setExpanded(true);
    check(pinned);

    connectQuietly();
    messaging::ChatMessageState* chat = open(directMap());
    auto* bar = new MultiSelectBar(actionsFor(*chat));
    // With nothing selected the bar's buttons are disabled, so an id is selected first; it need
    // not belong to a message.
    select({"x"});
    bar->refresh();
    check(bar);

    store::Conversation row;
    row.id = "c1";
    row.type = 0;
    row.peerUserName = QStringLiteral("卡罗尔");
    // The row is stored before the picker is built, so its load finds a conversation to list and
    // toggle.
    await(db->conversations().upsertConversations({row}));
    auto* picker = new ForwardPickerPage(*db, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !picker->loading(); }));
    picker->toggleRow("c1");
    picker->searchField()->setText(QStringLiteral("卡"));  // with its clear control
    check(picker);

    auto* sheet = new ReportDialog("u", "USER", *api);
    // A chosen reason puts the sheet in its filled-in state.
    sheet->selectReason(ReportDialog::reasons().first());
    check(sheet);
}

}  // namespace
