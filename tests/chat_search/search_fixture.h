#pragma once

// The signed-in user's store in a real file (a temp dir), a clock whose
// delays are shrunk a hundredfold, and windows to host the search pages:
// a navigator for narrow layouts and a detail pane for wide ones.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "chat/search/search_hit_list.h"
#include "platform/clock.h"
#include "store/auxiliary_dao.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "store/message_dao.h"
#include "support/async.h"
#include "support/stand_ins/chat_page_stand_in.h"
#include "ui/chat_page_factory.h"
#include "ui/navigator.h"
#include "ui/presentation.h"

namespace zelvora::test {

class SearchFixture : public ::testing::Test {
protected:
    // A local time in milliseconds since the epoch.
    static qint64 at(int y, int mo, int d, int h = 12, int mi = 0) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi)).toMSecsSinceEpoch();
    }

    void SetUp() override {
        clock.setNow(at(2026, 12, 17, 15, 0));  // "now" of every test
        Clock::setCurrent(&clock);
        Navigator::setAnimationsEnabled(false);
        ASSERT_TRUE(dir.isValid());
        db = std::make_unique<DatabaseService>(dir.path());
        await(db->switchUser(QStringLiteral("alice")));
    }
    void TearDown() override {
        window.reset();
        pump(20);  // pages dropped with deleteLater go now
        settle();
        db.reset();
        Clock::setCurrent(nullptr);
    }

    // Every store call issued so far has answered (the store runs them in order).
    void settle() {
        try {
            (void)await(db->messages().countMessages());
        } catch (const std::exception&) {
            // A broken store answers too, with its error.
        }
    }

    void storeConversation(const QString& id, int type, std::optional<QString> name,
                           std::optional<QString> avatar = std::nullopt) {
        store::Conversation c;
        c.id = id;
        c.type = type;
        if (type == 1) {
            c.groupName = name;
            c.groupAvatar = avatar;
        } else {
            c.peerUserName = name;
            c.peerUserAvatar = avatar;
        }
        await(db->conversations().upsertConversations({c}));
    }
    // One stored message; seq numbers and times rise with each call unless given.
    void storeMessage(const QString& conv, const QString& content, int contentType = 0,
                      std::optional<qint64> createdAt = std::nullopt,
                      const QString& sender = QStringLiteral("bob")) {
        ++seq;
        store::Message m;
        m.id = QStringLiteral("m-%1").arg(seq);
        m.conversationId = conv;
        m.senderId = sender;
        m.content = content;
        m.contentType = contentType;
        m.seqId = seq;
        m.createdAt = createdAt.value_or(at(2026, 12, 1) + seq * 1000);
        await(db->messages().upsertMessage(m));
    }

    // From now on every store call fails: the next user's file cannot be opened.
    void breakStore() {
        ASSERT_TRUE(QDir(dir.path()).mkdir(DatabaseService::fileNameFor("broken")));
        try {
            await(db->switchUser(QStringLiteral("broken")));
        } catch (const std::exception&) {
        }
    }

    // A top-level window of `width` holding a navigator with `pages`, bottom first.
    Navigator* navigatorWindow(int width, const QList<QWidget*>& pages) {
        window = std::make_unique<QWidget>();
        window->resize(width, 700);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* nav = new Navigator(window.get());
        layout->addWidget(nav);
        for (QWidget* page : pages) nav->push(slideRoute(page));
        window->show();
        return nav;
    }
    // A wide window whose detail pane holds `pages`, bottom first.
    DetailPaneStack* paneWindow(const QList<QWidget*>& pages) {
        window = std::make_unique<QWidget>();
        window->resize(1100, 700);
        stack = new DetailPaneStack(window.get());
        DetailPaneScope::attach(window.get(), stack);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new DetailPaneView(stack, new QWidget, window.get()));
        for (QWidget* page : pages) stack->push(page);
        window->show();
        return stack;
    }

    // Clicks the row `row` of a search list.
    static void clickRow(chat::SearchHitListView* list, int row) {
        ASSERT_TRUE(waitUntil([&] { return list->isVisible(); }));
        const QRect r = list->visualRect(list->model()->index(row, 0));
        ASSERT_TRUE(r.isValid());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    }

    static const StandInChatPage* chatPage(QWidget* page) {
        return qobject_cast<const StandInChatPage*>(page);
    }

    // Hits open conversations without the chat page's folder.
    StandInChatPages chatPages;
    ManualClock clock{0, 100};
    QTemporaryDir dir;
    std::unique_ptr<DatabaseService> db;
    std::unique_ptr<QWidget> window;
    DetailPaneStack* stack = nullptr;
    qint64 seq = 0;
};

}  // namespace zelvora::test
