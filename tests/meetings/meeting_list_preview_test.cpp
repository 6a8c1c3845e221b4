// The chat list's previews of meeting cards follow the meeting: when the
// server says a meeting ended, the rows whose last message is a card of it
// are drawn again as ended, and no other row is touched.
#include <QAbstractItemDelegate>
#include <QImage>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include "conversations/chat_list.h"
#include "conversations/chat_list_page.h"
#include "conversations/conversation_list_model.h"
#include "conversations/conversation_list_view.h"
#include "meeting_fixture.h"
#include "meetings/meeting_status_notifier.h"
#include "meetings/meetings_install.h"
#include "render/meeting_state.h"
#include "sync/sync_hooks.h"

namespace zelvora::test {
namespace {

using namespace zelvora::meetings;

QString meetingCardText(const QString& meetingId, const QString& title) {
    const QJsonObject card{{"meetingId", meetingId},
                           {"title", title},
                           {"creatorName", "爱丽丝"},
                           {"status", "active"}};
    return QString::fromUtf8(QJsonDocument(card).toJson(QJsonDocument::Compact));
}

class MeetingListPreviewTest : public MeetingFixture {
protected:
    void SetUp() override {
        // The session's sync layer takes the frames and the hooks registered
        // when it is made.
        registerMeetingFrames();
        savedHook = sync::SyncHooks::registered().meetingStatus;
        registerMeetingStatusHook(notifier);
        MeetingFixture::SetUp();
        // As the home shell wires the previews to the notifier.
        render::setEndedMeetingLookup([this](const QString& id) { return notifier.isEnded(id); });
        forwarding = forwardEndedMeetings(notifier);
    }
    void TearDown() override {
        QObject::disconnect(forwarding);
        render::setEndedMeetingLookup({});
        window.reset();
        MeetingFixture::TearDown();
        sync::SyncHooks::registered().meetingStatus = savedHook;
    }

    conversations::ConversationListModel& model() { return page->listModel(); }
    conversations::ConversationListView& view() { return *page->listView(); }
    QString shownPreview(const QString& id) {
        return model().data(model().index(model().indexOfId(id)), Qt::DisplayRole).toString();
    }
    // The row as it is drawn on the screen now.
    QImage drawnRow(const QString& id) {
        const QRect r = view().visualRect(model().index(model().indexOfId(id)));
        return view().viewport()->grab().toImage().copy(r);
    }

    MeetingStatusNotifier notifier;
    std::shared_ptr<sync::MeetingStatusHooks> savedHook;
    QMetaObject::Connection forwarding;
    std::unique_ptr<QWidget> window;
    conversations::ChatListPage* page = nullptr;
};

TEST_F(MeetingListPreviewTest, AnEndedMeetingRedrawsOnlyTheRowsShowingItsCard) {
    await(db->switchUser(alice));
    const QString ending = createAsAlice("周会").value("id").toString();
    ASSERT_FALSE(ending.isEmpty());
    const QJsonObject bobs =
        await(MeetingService(*bobApi).createMeeting(QStringLiteral("鲍勃的会"), 0));
    const QString running = bobs.value("data").toObject().value("id").toString();
    ASSERT_FALSE(running.isEmpty());
    const QString dave = server->addUser("dave", "secret-pass", QStringLiteral("戴夫"));
    const QString withCarol = server->addFriendship(alice, carol);
    const QString withDave = server->addFriendship(alice, dave);
    // bob's chat ends on a card of the meeting that ends; carol's on a card
    // of another one; dave's had a card of it, but a text came after.
    ASSERT_FALSE(server->addMessage(direct, bob, meetingCardText(ending, "周会"), 16).isEmpty());
    ASSERT_FALSE(
        server->addMessage(withCarol, carol, meetingCardText(running, "鲍勃的会"), 16).isEmpty());
    ASSERT_FALSE(server->addMessage(withDave, dave, meetingCardText(ending, "周会"), 16).isEmpty());
    ASSERT_FALSE(server->addMessage(withDave, dave, QStringLiteral("收到"), 0).isEmpty());
    connectAndSettle();

    window = std::make_unique<QWidget>();
    window->resize(400, 800);
    page = new conversations::ChatListPage(*sync, window.get());
    page->setGeometry(0, 0, 400, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QStringList ids{direct, withCarol, withDave};
    ASSERT_TRUE(waitUntil([&] {
        for (const QString& id : ids)
            if (model().indexOfId(id) < 0) return false;
        return shownPreview(direct).contains("[会议中]");
    })) << "the three chats never showed ("
        << model().conversationCount() << " rows)";
    EXPECT_TRUE(shownPreview(withCarol).contains("[会议中]"));
    EXPECT_TRUE(shownPreview(withDave).contains("收到"));

    QHash<QString, QImage> before;
    for (const QString& id : ids) before.insert(id, drawnRow(id));
    auto* delegate = qobject_cast<conversations::ConversationItemDelegate*>(view().itemDelegate());
    ASSERT_NE(delegate, nullptr);
    const qint64 layouts = delegate->rowLayouts();
    QSignalSpy changed(&model(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model(), &QAbstractItemModel::modelReset);

    // alice ends her meeting: the server's "meeting_ended" comes through her socket.
    await(MeetingService(*api).endMeeting(ending));
    ASSERT_TRUE(waitUntil([&] { return notifier.isEnded(ending); }))
        << "the notifier never heard of the end";
    ASSERT_TRUE(waitUntil([&] { return !changed.isEmpty(); })) << "the list was never told";
    pump(50);

    ASSERT_EQ(changed.count(), 1);
    const QModelIndex told = changed.at(0).at(0).value<QModelIndex>();
    EXPECT_EQ(told.row(), model().indexOfId(direct));
    EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>().row(), told.row());
    EXPECT_TRUE(changed.at(0).at(2).value<QList<int>>().contains(Qt::DisplayRole));
    EXPECT_EQ(reset.count(), 0);
    EXPECT_TRUE(shownPreview(direct).contains("[会议已结束]"))
        << shownPreview(direct).toStdString();
    EXPECT_TRUE(shownPreview(withCarol).contains("[会议中]"));

    // What is on the screen: bob's row drawn anew, the others as they were.
    QHash<QString, QImage> after;
    for (const QString& id : ids) after.insert(id, drawnRow(id));
    EXPECT_NE(after.value(direct), before.value(direct)) << "bob's row still shows 会议中";
    EXPECT_EQ(after.value(withCarol), before.value(withCarol));
    EXPECT_EQ(after.value(withDave), before.value(withDave));
    EXPECT_EQ(delegate->rowLayouts() - layouts, 1);
}

}  // namespace
}  // namespace zelvora::test
