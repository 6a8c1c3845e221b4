// The list model's diff: whatever the new rows are, the view ends up with
// exactly them, told through valid move, insert, remove and change signals.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QRandomGenerator>

#include "conversations/conversation_list_model.h"

using namespace zelvora::conversations;

namespace {

ChatRow row(const QString& id, qint64 time = 0) {
    ChatRow r;
    r.id = id;
    r.type = 0;
    r.lastMessageTime = time;
    return r;
}

QList<ChatRow> rows(const QStringList& ids) {
    QList<ChatRow> out;
    for (const QString& id : ids) out.append(row(id));
    return out;
}

QStringList shown(const ConversationListModel& m) {
    QStringList ids;
    for (int i = 0; i < m.conversationCount(); ++i) ids << m.rowAt(i)->id;
    return ids;
}

}  // namespace

TEST(ConversationListModel, TellsTheViewOnlyWhatChanged) {
    ConversationListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    struct Step {
        QStringList ids;
        bool more;
        ConversationListModel::Changes changes;
    } steps[] = {
        {{"a", "b", "c", "d"}, true, {0, 0, 4, 0}},
        {{"d", "a", "b", "c"}, true, {0, 1, 0, 0}},   // the last row to the top: one move
        {{"a", "b", "c", "d"}, true, {0, 1, 0, 0}},   // and back down: one move
        {{"a", "x", "c", "y"}, false, {2, 0, 2, 0}},  // two go, two come
        {{"y", "c", "x", "a"}, false, {0, 3, 0, 0}},  // reversed: all but one move
    };
    for (const Step& s : steps) {
        model.refresh(rows(s.ids), s.more);
        EXPECT_EQ(shown(model), s.ids);
        EXPECT_EQ(model.hasFooter(), s.more);
        EXPECT_EQ(model.rowCount(), s.ids.size() + (s.more ? 1 : 0));
        const auto c = model.lastChanges();
        EXPECT_EQ(c.removed, s.changes.removed) << s.ids.join(',').toStdString();
        EXPECT_EQ(c.moved, s.changes.moved) << s.ids.join(',').toStdString();
        EXPECT_EQ(c.inserted, s.changes.inserted) << s.ids.join(',').toStdString();
    }
    // One changed row is one change.
    QList<ChatRow> next = rows({"y", "c", "x", "a"});
    next[2].unreadCount = 3;
    model.refresh(next, false);
    EXPECT_EQ(model.lastChanges().changed, 1);
    EXPECT_EQ(model.rowAt(2)->unreadCount, 3);
}

TEST(ConversationListModel, AnyReorderingEndsInTheNewRows) {
    ConversationListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QRandomGenerator random(17);
    QStringList pool;
    for (int i = 0; i < 60; ++i) pool << QStringLiteral("c%1").arg(i);
    for (int round = 0; round < 200; ++round) {
        QStringList ids;
        for (const QString& id : pool)
            if (random.bounded(4) != 0) ids << id;
        for (int i = ids.size() - 1; i > 0; --i) ids.swapItemsAt(i, random.bounded(i + 1));
        QList<ChatRow> next = rows(ids);
        for (ChatRow& r : next) r.unreadCount = random.bounded(3);
        model.refresh(next, random.bounded(2) == 0);
        ASSERT_EQ(shown(model), ids) << "round " << round;
        for (int i = 0; i < next.size(); ++i) ASSERT_EQ(*model.rowAt(i), next[i]);
    }
}

// Rows handed over with an id twice (a malformed frame can do that): the view
// shows each id once, at its first place, and every refresh ends after at
// most one move per row.
TEST(ConversationListModel, RepeatedIdsShowOnceAndEveryRefreshEnds) {
    ConversationListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QStringList steps[] = {
        {"a", "b", "c"},
        {"x", "a", "x", "b", "c"},       // a new id twice
        {"c", "x", "c", "a", "b"},       // a kept id twice, moved up
        {"b", "b", "b"},                 // one id only, three times
        {"a", "x", "b", "a", "x", "c"},  // two repeats, rows back
        {"c", "b", "a", "x", "c", "a"},  // reversed with repeats
        {},
        {"x", "x"},
    };
    for (const QStringList& ids : steps) {
        QStringList unique;
        for (const QString& id : ids)
            if (!unique.contains(id)) unique << id;
        const int before = model.conversationCount();
        model.refresh(rows(ids), false);
        EXPECT_EQ(shown(model), unique) << ids.join(',').toStdString();
        EXPECT_LE(model.lastChanges().moved, std::max(before, int(unique.size())))
            << ids.join(',').toStdString();
    }
}
