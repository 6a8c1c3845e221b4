// The chat settings page against the real devserver and store: what it
// reads, the remark dialog, the switches and the pages it opens.
#include <QAccessible>
#include <QLabel>

#include "chat/settings/settings_look.h"
#include "chat/settings/settings_switch.h"
#include "settings_fixture.h"
#include "ui/presentation.h"

using namespace zelvora;
using namespace zelvora::chat;
using namespace zelvora::test;

namespace {

const QVariant kNull = QVariant::fromValue(nullptr);

class SettingsPage : public SettingsFixture {
protected:
    QVariantMap bobMap() const {
        return {{"id", direct}, {"type", 0}, {"peerId", bob}, {"name", QStringLiteral("鲍勃")}};
    }
    // Saves `typed` through the dialog's "确定".
    void saveRemark(ChatSettingsPage* page, const QString& typed) {
        RemarkDialog* dialog = openRemarkDialog(page);
        ASSERT_NE(dialog, nullptr);
        dialog->field()->clear();
        typeInto(dialog->field(), typed);
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([] { return remarkDialog() == nullptr; }));
    }
    QList<QJsonObject> remarkFrames() const { return fromAlice("set_conversation_peer_remark"); }
};

TEST_F(SettingsPage, StoredRowOverridesTheMapButNotTheName) {
    connectQuietly();
    store::Conversation row;
    row.id = direct;
    row.pinned = true;
    row.muted = true;
    row.peerRemark = QStringLiteral("老鲍");
    updateRow(row);
    QVariantMap map = bobMap();
    map.insert("pinned", false);
    map.insert("muted", false);
    ChatSettingsPage* page = openSettings(map);
    EXPECT_TRUE(page->pinSwitch()->isOn());
    EXPECT_TRUE(page->muteSwitch()->isOn());
    EXPECT_EQ(page->remarkValue()->text(), QStringLiteral("老鲍"));
    // The card keeps the map's name: the row only refreshes the remark.
    EXPECT_EQ(page->peerTitle()->text(), QStringLiteral("鲍勃"));

    // A null stored remark reads as none.
    row.peerRemark = QString();
    updateRow(row);
    ChatSettingsPage* again = openSettings(bobMap());
    EXPECT_EQ(again->remarkValue()->text(), QStringLiteral("未设置"));
}

TEST_F(SettingsPage, AChangeMadeBeforeTheStoredRowArrivesStands) {
    connectQuietly();
    store::Conversation row;
    row.id = direct;
    row.pinned = true;
    row.muted = false;
    updateRow(row);
    conversation = messaging::ChatConversation::create(bobMap());
    auto* page = new ChatSettingsPage(*sync, conversation, {}, false);
    nav->push(Route{page, RouteTransition::none});
    // The row is still on its way: the user's switch wins over what it says.
    page->onMuteChanged(true);
    ASSERT_TRUE(waitUntil([page] { return page->loaded(); }));
    EXPECT_TRUE(page->muteSwitch()->isOn());
    EXPECT_TRUE(page->pinSwitch()->isOn());  // untouched: the row's value
    EXPECT_EQ(storedRow(direct)->muted, true);
}

TEST_F(SettingsPage, AnUnknownConversationShowsTheMapsValues) {
    connectQuietly();
    QVariantMap map{{"id", "not-stored"},
                    {"peerId", bob},
                    {"pinned", true},
                    {"muted", 1},
                    {"peerRemark", QStringLiteral("小鲍")}};
    ChatSettingsPage* page = openSettings(map);
    EXPECT_TRUE(page->pinSwitch()->isOn());
    EXPECT_TRUE(page->muteSwitch()->isOn());
    EXPECT_EQ(page->remarkValue()->text(), QStringLiteral("小鲍"));
    EXPECT_EQ(page->peerTitle()->text(), QStringLiteral("小鲍"));
}

TEST_F(SettingsPage, AStoreAnswerAfterThePageClosedIsDropped) {
    connectQuietly();
    conversation = messaging::ChatConversation::create(bobMap());
    QPointer<ChatSettingsPage> page = new ChatSettingsPage(*sync, conversation, {}, false);
    delete page.data();
    // A store call issued now completes after the page's own read.
    EXPECT_TRUE(storedRow(direct).has_value());
    pump(20);
    EXPECT_TRUE(page.isNull());
}

TEST_F(SettingsPage, TheCardShowsThePeerIdOrIsHidden) {
    connectQuietly();
    // An empty remark is the display name: the card falls back to the id.
    QVariantMap map{{"id", "not-stored"}, {"peerId", bob}, {"peer_remark", ""}, {"name", "鲍勃"}};
    ChatSettingsPage* page = openSettings(map);
    EXPECT_TRUE(page->peerSection()->isVisible());
    EXPECT_EQ(page->peerTitle()->text(), bob);
    EXPECT_EQ(page->remarkValue()->text(), QStringLiteral("未设置"));

    ChatSettingsPage* noPeer = openSettings({{"id", "not-stored"}, {"peerId", ""}, {"name", "x"}});
    EXPECT_FALSE(noPeer->peerSection()->isVisible());
    EXPECT_TRUE(noPeer->remarkRow()->isVisible());
}

TEST_F(SettingsPage, ARemarkOfSpacesIsStoredAndSentAsNull) {
    connectQuietly();
    store::Conversation row;
    row.id = direct;
    row.peerRemark = QStringLiteral("老鲍");
    updateRow(row);
    QVariantMap map = bobMap();
    map.insert("peer_remark", QStringLiteral("老鲍"));
    ChatSettingsPage* page = openSettings(map);
    EXPECT_EQ(page->peerTitle()->text(), QStringLiteral("老鲍"));

    saveRemark(page, QStringLiteral("   "));
    EXPECT_EQ(page->peerTitle()->text(), QStringLiteral("鲍勃"));
    EXPECT_EQ(page->remarkValue()->text(), QStringLiteral("未设置"));
    ASSERT_TRUE(waitUntil([&] { return remarkFrames().size() == 1; }));
    const QJsonObject frame = remarkFrames().first();
    EXPECT_EQ(frame.value("conversationId").toString(), direct);
    ASSERT_TRUE(frame.contains("remark"));
    EXPECT_TRUE(frame.value("remark").isNull());
    const std::optional<store::Conversation> stored = storedRow(direct);
    ASSERT_TRUE(stored && stored->peerRemark);
    EXPECT_TRUE(stored->peerRemark->isNull());
    for (const char* key : {"peer_remark", "peerRemark"}) {
        ASSERT_TRUE(conversation->contains(key)) << key;
        EXPECT_TRUE(conversation->value(key).isNull()) << key;
    }

    // Surrounding spaces go; the rest is the remark everywhere.
    saveRemark(page, QStringLiteral("  小 鲍 "));
    EXPECT_EQ(page->peerTitle()->text(), QStringLiteral("小 鲍"));
    ASSERT_TRUE(waitUntil([&] { return remarkFrames().size() == 2; }));
    EXPECT_EQ(remarkFrames().last().value("remark").toString(), QStringLiteral("小 鲍"));
    EXPECT_EQ(storedRow(direct)->peerRemark, QStringLiteral("小 鲍"));
    EXPECT_EQ(conversation->value("peerRemark").toString(), QStringLiteral("小 鲍"));
    EXPECT_EQ(conversation->value("peer_remark").toString(), QStringLiteral("小 鲍"));
}

TEST_F(SettingsPage, WithoutANameTheClearedRemarkShowsThePeerId) {
    connectQuietly();
    ChatSettingsPage* page =
        openSettings({{"id", direct}, {"peerId", bob}, {"peerRemark", QStringLiteral("老鲍")}});
    saveRemark(page, QString());
    EXPECT_EQ(page->peerTitle()->text(), bob);
}

TEST_F(SettingsPage, TheRemarkDialogCountsUnitsAndRefusesThe21stCharacter) {
    connectQuietly();
    ChatSettingsPage* page = openSettings(bobMap());
    RemarkDialog* dialog = openRemarkDialog(page);
    ASSERT_NE(dialog, nullptr);
    // Shown over the page at its full size, the field and the actions inside it.
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_GE(dialog->height(), dialog->sizeHint().height());
    EXPECT_TRUE(dialog->rect().contains(dialog->confirmButton()->geometry()));
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("设置备注"));
    EXPECT_EQ(dialog->field()->placeholderText(), QStringLiteral("输入备注名（最多20字）"));
    EXPECT_TRUE(dialog->field()->hasFocus());
    EXPECT_EQ(dialog->counterLabel()->text(), QStringLiteral("0/20"));
    const auto counterColour = [&] {
        return dialog->counterLabel()->palette().color(QPalette::WindowText);
    };

    typeInto(dialog->field(), QString(17, QLatin1Char('a')));
    EXPECT_EQ(dialog->counterLabel()->text(), QStringLiteral("17/20"));
    EXPECT_EQ(counterColour(), secondaryLabel());
    typeInto(dialog->field(), QStringLiteral("b"));
    EXPECT_EQ(dialog->counterLabel()->text(), QStringLiteral("18/20"));
    EXPECT_EQ(counterColour(), systemRed());
    typeInto(dialog->field(), QStringLiteral("cdXY"));
    EXPECT_EQ(dialog->field()->text(), QString(17, QLatin1Char('a')) + QStringLiteral("bcd"));
    EXPECT_EQ(dialog->counterLabel()->text(), QStringLiteral("20/20"));

    // Emoji count once against the limit and twice in the counter.
    const QString emoji = QString::fromUtf8("😀");
    dialog->field()->clear();
    typeInto(dialog->field(), emoji.repeated(21));
    EXPECT_EQ(dialog->field()->text(), emoji.repeated(20));
    EXPECT_EQ(dialog->counterLabel()->text(), QStringLiteral("40/20"));
    EXPECT_EQ(counterColour(), systemRed());

    // A paste beyond the limit is cut to it.
    dialog->field()->clear();
    dialog->field()->insert(QString(25, QLatin1Char('z')));
    EXPECT_EQ(dialog->field()->text(), QString(20, QLatin1Char('z')));

    // "取消" closes and changes nothing.
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return remarkDialog() == nullptr; }));
    pump(50);
    EXPECT_TRUE(remarkFrames().isEmpty());
    EXPECT_EQ(page->remarkValue()->text(), QStringLiteral("未设置"));
}

TEST_F(SettingsPage, EnterInTheFieldSavesThePrefilledRemark) {
    connectQuietly();
    store::Conversation row;
    row.id = direct;
    row.peerRemark = QStringLiteral("老鲍");
    updateRow(row);
    ChatSettingsPage* page = openSettings(bobMap());
    RemarkDialog* dialog = openRemarkDialog(page);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->field()->text(), QStringLiteral("老鲍"));
    typeInto(dialog->field(), QStringLiteral("头"));
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return remarkFrames().size() == 1; }));
    EXPECT_EQ(remarkFrames().first().value("remark").toString(), QStringLiteral("老鲍头"));
    EXPECT_EQ(page->remarkValue()->text(), QStringLiteral("老鲍头"));
}

TEST_F(SettingsPage, EachSwitchChangeSendsOneFrameThenOneStoreWriteInOrder) {
    connectQuietly();
    QVariantMap map = bobMap();
    map.insert("muted", false);
    map.insert("pinned", false);
    ChatSettingsPage* page = openSettings(map);
    struct Step {
        SettingsSwitch* knob;
        const char* frame;
        const char* key;
    };
    const Step mute{page->muteSwitch(), "set_conversation_mute", "muted"};
    const Step pin{page->pinSwitch(), "set_conversation_pin", "pinned"};
    for (const Step& step : {mute, pin}) {
        SCOPED_TRACE(step.frame);
        // Three quick changes; a read queued after each sees that change's write.
        std::vector<QCoro::Task<std::optional<store::Conversation>>> reads;
        for (int i = 0; i < 3; ++i) {
            QTest::mouseClick(step.knob, Qt::LeftButton);
            EXPECT_EQ(step.knob->isOn(), i % 2 == 0);
            reads.push_back(db->conversations().getConversation(direct));
        }
        const QList<bool> expected{true, false, true};
        for (int i = 0; i < 3; ++i) {
            const std::optional<store::Conversation> row = await(std::move(reads[i]));
            ASSERT_TRUE(row.has_value());
            const std::optional<bool> value =
                QLatin1String(step.key) == QLatin1String("muted") ? row->muted : row->pinned;
            EXPECT_EQ(value, expected[i]) << "after change " << i;
        }
        ASSERT_TRUE(waitUntil([&] { return fromAlice(step.frame).size() == 3; }));
        pump(50);
        const QList<QJsonObject> frames = fromAlice(step.frame);
        ASSERT_EQ(frames.size(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(frames[i].value("conversationId").toString(), direct);
            EXPECT_TRUE(frames[i].value(step.key).isBool());
            EXPECT_EQ(frames[i].value(step.key).toBool(), expected[i]);
        }
    }
    // The map's flags are left as they were.
    EXPECT_EQ(conversation->value("muted"), QVariant(false));
    EXPECT_EQ(conversation->value("pinned"), QVariant(false));
}

TEST_F(SettingsPage, WithoutAConversationIdOnlyTheCardAndTheRemarkAct) {
    connectQuietly();
    ChatSettingsPage* page =
        openSettings({{"peerId", bob}, {"name", QStringLiteral("鲍勃")}, {"muted", true}});
    const int depth = nav->depth();
    QTest::mouseClick(page->muteSwitch(), Qt::LeftButton);
    QTest::mouseClick(page->pinSwitch(), Qt::LeftButton);
    EXPECT_TRUE(page->muteSwitch()->isOn());  // the switches do not move
    EXPECT_FALSE(page->pinSwitch()->isOn());
    QTest::mouseClick(page->historyRow(), Qt::LeftButton);
    QTest::mouseClick(page->galleryRow(), Qt::LeftButton);
    QTest::mouseClick(page->clearRow(), Qt::LeftButton);
    pump(50);
    EXPECT_EQ(nav->depth(), depth);
    EXPECT_EQ(alert(), nullptr);

    // A remark only changes what the page shows.
    saveRemark(page, QStringLiteral("老鲍"));
    EXPECT_EQ(page->peerTitle()->text(), QStringLiteral("老鲍"));
    EXPECT_FALSE(conversation->contains("peerRemark"));
    pump(50);
    EXPECT_TRUE(fromAlice("set_conversation_mute").isEmpty());
    EXPECT_TRUE(fromAlice("set_conversation_pin").isEmpty());
    EXPECT_TRUE(remarkFrames().isEmpty());

    // The peer's card still opens the home page.
    QTest::mouseClick(page->peerCard(), Qt::LeftButton);
    EXPECT_EQ(nav->depth(), depth + 1);
}

TEST_F(SettingsPage, EntriesOpenWhereTheChatLives) {
    connectQuietly();
    // Not in the pane: both entries slide in on the navigator.
    ChatSettingsPage* page = openSettings(bobMap(), false);
    const int depth = nav->depth();
    QTest::mouseClick(page->historyRow(), Qt::LeftButton);
    ASSERT_EQ(nav->depth(), depth + 1);
    EXPECT_NE(nav->top(), page);
    nav->pop();
    QTest::mouseClick(page->galleryRow(), Qt::LeftButton);
    ASSERT_EQ(nav->depth(), depth + 1);
    nav->pop();

    // In the detail pane of a wide window: the entries and the peer's home
    // page go onto the pane's stack.
    window->resize(1000, 700);
    nav->resize(window->size());
    DetailPaneStack stack;
    auto* pane = new QWidget(window.get());
    DetailPaneScope::attach(pane, &stack);
    conversation = messaging::ChatConversation::create(bobMap());
    auto* inPane = new ChatSettingsPage(*sync, conversation, {}, true);
    stack.push(inPane);
    inPane->setParent(pane);
    for (QAbstractButton* row : {inPane->historyRow(), inPane->galleryRow(), inPane->peerCard()}) {
        const qsizetype before = stack.pages().size();
        row->click();
        EXPECT_EQ(stack.pages().size(), before + 1) << row->objectName().toStdString();
        EXPECT_NE(stack.top(), inPane);
        stack.pop();
    }
    // Back leaves the pane.
    inPane->backButton()->click();
    EXPECT_TRUE(stack.isEmpty());
    DetailPaneScope::detach(pane);
}

TEST_F(SettingsPage, EveryRowIsReachedByTabAndActsOnTheKeyboard) {
    connectQuietly();
    ChatSettingsPage* page = openSettings(bobMap());
    window->activateWindow();
    page->backButton()->setFocus(Qt::OtherFocusReason);
    const QList<QWidget*> order{page->peerCard(),   page->remarkRow(),  page->historyRow(),
                                page->galleryRow(), page->muteSwitch(), page->pinSwitch(),
                                page->clearRow()};
    for (QWidget* expected : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected)
            << expected->accessibleName().toStdString();
    }

    // The switches: named, checkable, their state following the value.
    QAccessibleInterface* knob = QAccessible::queryAccessibleInterface(page->muteSwitch());
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->text(QAccessible::Name), QStringLiteral("消息免打扰"));
    EXPECT_EQ(knob->role(), QAccessible::CheckBox);
    EXPECT_TRUE(knob->state().checkable);
    EXPECT_FALSE(knob->state().checked);
    page->muteSwitch()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page->muteSwitch(), Qt::Key_Space);
    EXPECT_TRUE(knob->state().checked);
    QTest::keyClick(page->muteSwitch(), Qt::Key_Return);
    EXPECT_FALSE(page->muteSwitch()->isOn());
    ASSERT_TRUE(waitUntil([&] { return fromAlice("set_conversation_mute").size() == 2; }));

    // Enter on a row acts as a tap: the remark dialog, then the clear alert.
    page->remarkRow()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page->remarkRow(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return remarkDialog() != nullptr; }));
    QTest::keyClick(remarkDialog()->field(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([] { return remarkDialog() == nullptr; }));
    page->clearRow()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page->clearRow(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([] { return alert() != nullptr; }));
    QTest::mouseClick(alert()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return alert() == nullptr; }));
}

}  // namespace
