// The mention picker: when it opens, what it lists, and what picking writes.

#include <QListView>

#include "chat/composer/mention_entries.h"
#include "chat/composer/mention_picker_panel.h"
#include "page_fixture.h"
#include "ui/tokens.h"

namespace zelvora::test {
namespace {

// Mentions are tested from typing an at sign to the frame the server receives. The page tests open
// a group of four with alice as owner, type into the input, and compare the picker state kept by
// ChatMessageState, the entries the panel shows and the user ids that picks leave behind. State
// and panel can differ: the picker may be open while its panel is hidden because nothing matches.
// The last test needs no page and calls mentionEntries directly on members made by hand.
class PickerTest : public PageFixture {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        // The mixed case of this name lets both "@AL" and "@al" be tried against it.
        alan = server->addUser("alan", "secret-pass", QStringLiteral("ALan"));
        carol = server->addUser("carol", "secret-pass", QStringLiteral("卡罗尔"));
        group = server->addGroup(QStringLiteral("周末爬山群"), alice, {bob, alan, carol});
        connectQuietly();
    }
    void openGroup() {
        QVariantMap map = groupMap(group);
        // The map names alice as the owner, the role in which the everyone entry is tested.
        map.insert("ownerId", alice);
        openPage(map);
        // Members load apart from the messages. An at sign typed before alice, bob, alan and carol
        // are in could list too few names.
        ASSERT_TRUE(waitUntil([&] { return page->chatState()->members().size() == 4; }));
    }
    QStringList shownNames() const {
        QStringList names;
        // A hidden panel counts as showing nothing, whatever entries it still holds.
        if (page->composer()->picker()->isHidden()) return names;
        for (const chat::MentionEntry& e : page->composer()->picker()->entries())
            names.append(e.displayName);
        return names;
    }
    const messaging::ChatMessageState::MentionPicker& picker() const {
        // The state is reached through a pointer and is not const by itself; as_const selects the
        // read-only accessor.
        return std::as_const(*page->chatState()).mentionPicker();
    }

    QString alan, carol, group;
};

TEST_F(PickerTest, AnAtSignOpensItAndASpaceClosesIt) {
    openGroup();
    type(QStringLiteral("@AL"));
    EXPECT_TRUE(picker().open);
    // The query is kept in lower case and without the at sign; start is the index of the at sign
    // itself.
    EXPECT_EQ(picker().query, QStringLiteral("al"));
    EXPECT_EQ(picker().start, 0);
    EXPECT_EQ(shownNames(), QStringList{QStringLiteral("ALan")});
    type(QStringLiteral(" "));
    EXPECT_FALSE(picker().open);
    EXPECT_TRUE(shownNames().isEmpty());
    // Straight after a letter, no space needed.
    type(QStringLiteral("x@"));
    // The text is now "@AL x@". The new at sign directly follows the x and starts a fresh, empty
    // query.
    EXPECT_TRUE(picker().open);
    EXPECT_EQ(picker().query, QString());
    // A query nobody matches takes no room at all.
    type(QStringLiteral("zzz"));
    // Only the panel disappears. The state stays open, so the query is still being followed.
    EXPECT_TRUE(picker().open);
    EXPECT_TRUE(page->composer()->picker()->isHidden());
}

TEST_F(PickerTest, TheOwnerSeesEveryoneFirstAndNeverThemselves) {
    openGroup();
    type(QStringLiteral("@"));
    const QStringList names = shownNames();
    ASSERT_FALSE(names.isEmpty());
    EXPECT_EQ(names.first(), QStringLiteral("所有人"));
    EXPECT_FALSE(names.contains(QStringLiteral("爱丽丝")));
    EXPECT_EQ(names.size(), 4);  // everyone, bob, alan, carol
    // Chinese text arrives as an input method's commit, which must narrow the list just as typed
    // keys do.
    commit(QStringLiteral("所"));
    EXPECT_EQ(shownNames(), QStringList{QStringLiteral("所有人")});
    EXPECT_LE(page->composer()->picker()->height(), chat::MentionPickerPanel::kMaxHeight);
}

TEST_F(PickerTest, PickingReplacesTheQueryKeepsTheRestAndCountsEachPick) {
    openGroup();
    // Caret 3 lies between the two spaces, so typing gives "hi @al tail" with one space left on
    // either side.
    input().setWholeValue(QStringLiteral("hi  tail"), 3);
    type(QStringLiteral("@al"));
    ASSERT_EQ(shownNames(), QStringList{QStringLiteral("ALan")});
    QListView* list = page->composer()->picker()->list();
    // visualRect() is in viewport coordinates, so the click goes to the viewport and not to the
    // list.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(0, 0)).center());
    EXPECT_EQ(input().toPlainText(), QStringLiteral("hi @ALan  tail"));
    // That is 3 for "hi ", 4 for "ALan" and 2 for the at sign and the space added by the pick:
    // position 9. The space already in the text stays after the caret, which is why two stand
    // before "tail".
    EXPECT_EQ(input().textCursor().position(), 3 + 4 + 2);
    EXPECT_FALSE(picker().open);

    // The same member again, from the keyboard: the id is listed twice.
    type(QStringLiteral("@AL"));
    // One entry is listed, so Down has no other row to go to, and Return must still pick that one.
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    EXPECT_EQ(page->chatState()->mentionedUserIds(), (QStringList{alan, alan}));
    // Sent, the frame names the member twice.
    server->clearRecords();
    // The pick closed the list, so this Return is free to send the message.
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return fromAlice("chat_message").size() == 1; }));
    const QJsonObject frame = fromAlice("chat_message").first();
    EXPECT_EQ(frame.value("mentions").toArray(), (QJsonArray{alan, alan}));
    EXPECT_TRUE(frame.value("content").toString().contains(QStringLiteral("@ALan")));
}

TEST_F(PickerTest, TheFirstMatchIsHighlightedSoEnterPicksIt) {
    openGroup();
    type(QStringLiteral("@"));
    chat::MentionPickerPanel* panel = page->composer()->picker();
    ASSERT_EQ(shownNames().size(), 4);
    EXPECT_EQ(panel->currentRow(), 0);
    // Narrowed to one member, that member is the highlighted row.
    commit(QStringLiteral("卡"));
    ASSERT_EQ(shownNames(), QStringList{QStringLiteral("卡罗尔")});
    // The entries were replaced by a shorter list, and the highlight must sit on its first row
    // again.
    EXPECT_EQ(panel->currentRow(), 0);

    // The highlight shows: an accent bar at the row's start and a tint
    // that sets the row apart from the page behind it.
    QListView* list = panel->list();
    const QRect row = list->visualRect(list->model()->index(0, 0));
    const QImage shot = panel->grab().toImage();
    // The image covers the whole panel, so viewport points are mapped to it first. One pixel in
    // from the left edge, at mid-height, falls on the accent bar.
    const QPoint barAt = list->viewport()->mapTo(panel, QPoint(row.left() + 1, row.center().y()));
    EXPECT_EQ(shot.pixelColor(barAt).rgb(), AppPalette::primaryBlue().rgb());
    // A point near the top right corner keeps clear of the bar and of the name.
    const QPoint fillAt = list->viewport()->mapTo(panel, QPoint(row.right() - 2, row.top() + 2));
    const QColor fill = shot.pixelColor(fillAt);
    const QColor behind = paletteOf(panel).background();
    // The three channel differences are added up: 14 in each gives 42 and passes, 13 in each gives
    // 39 and fails.
    const int difference = std::abs(fill.red() - behind.red()) +
                           std::abs(fill.green() - behind.green()) +
                           std::abs(fill.blue() - behind.blue());
    EXPECT_GE(difference, 40) << fill.name().toStdString();

    // Enter takes the highlighted member instead of sending "@卡".
    server->clearRecords();
    // While the list is open, Return belongs to the picker: the name and a space replace the
    // query, and no message frame goes out.
    press(Qt::Key_Return);
    EXPECT_EQ(input().toPlainText(), QStringLiteral("@卡罗尔 "));
    EXPECT_EQ(page->chatState()->mentionedUserIds(), QStringList{carol});
    EXPECT_FALSE(picker().open);
    EXPECT_TRUE(fromAlice("chat_message").isEmpty());
}

TEST_F(PickerTest, TabPicksTheCurrentEntryAndKeepsTheFocusInTheInput) {
    openGroup();
    type(QStringLiteral("@AL"));
    ASSERT_EQ(shownNames(), QStringList{QStringLiteral("ALan")});
    press(Qt::Key_Tab);
    EXPECT_EQ(input().toPlainText(), QStringLiteral("@ALan "));
    EXPECT_EQ(page->chatState()->mentionedUserIds(), QStringList{alan});
    // Tab normally moves the focus on, so this shows that the picker consumed the key.
    EXPECT_TRUE(input().hasFocus());
    // With the list closed, Tab moves on as everywhere else.
    press(Qt::Key_Tab);
    EXPECT_EQ(input().toPlainText(), QStringLiteral("@ALan "));
    EXPECT_FALSE(input().hasFocus());
}

TEST_F(PickerTest, NeverInAOneToOneChat) {
    openPage(directMap());
    type(QStringLiteral("@b"));
    // The state itself stays closed, so the panel is not merely hidden for lack of a match.
    EXPECT_FALSE(picker().open);
    EXPECT_TRUE(page->composer()->picker()->isHidden());
}

TEST(MentionEntriesTest, OrderQueryAndEveryone) {
    messaging::MemberCache members;
    const auto add = [&](const QString& id, std::optional<QString> nick,
                         std::optional<QString> name) {
        messaging::ChatMember m;
        m.userId = id;
        m.myNickname = nick;
        m.displayName = name;
        members.insert(id, m);
    };
    // Members go in with u3 first, so the sequence of the results has to come from the order list.
    add("u3", std::nullopt, QStringLiteral("Charlie"));
    add("u1", QStringLiteral("Ally"), QStringLiteral("Alice"));
    // "Alpha" would match the query "al" used below; its absence there shows that one's own entry
    // is dropped, not just unmatched.
    add("me", QStringLiteral("Alpha"), std::nullopt);
    add("u2", std::nullopt, std::nullopt);
    const QStringList order{"u1", "me", "u2", "u3"};
    const auto names = [](const QList<chat::MentionEntry>& entries) {
        QStringList out;
        for (const auto& e : entries) out.append(e.userId);
        return out;
    };
    // With an empty query the order u1, me, u2, u3 loses "me" and gains "all" in front. The
    // nameless u2 is still listed.
    EXPECT_EQ(names(chat::mentionEntries(members, order, "me", {}, true)),
              (QStringList{"all", "u1", "u2", "u3"}));
    // The nickname is the name matched; a nameless member only while the query is empty.
    EXPECT_EQ(names(chat::mentionEntries(members, order, "me", "al", true)), QStringList{"u1"});
    // Upper case "CHAR" finds "Charlie", so case does not matter.
    EXPECT_EQ(names(chat::mentionEntries(members, order, "me", "CHAR", false)), QStringList{"u3"});
    // This is the middle character of the everyone label, so a query may match inside a name and
    // not only at its start.
    EXPECT_EQ(names(chat::mentionEntries(members, order, "me", "有", true)), QStringList{"all"});
    EXPECT_TRUE(chat::mentionEntries(members, order, "me", "zz", true).isEmpty());
}

}  // namespace
}  // namespace zelvora::test
