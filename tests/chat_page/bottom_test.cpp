// The bottom area by first match: official accounts and muted members get
// a bar instead of the composer.

#include "chat/composer/replacement_bar.h"
#include "page_fixture.h"

namespace zelvora::test {
namespace {

// Opens the page on different conversations and checks which of two widgets holds the bottom: the
// composer or the bar that replaces it. For groups, the settings and the role are put on the
// server first, then the page is opened and given time to load its members. Multi-select also
// hides the composer, and leaving it brings the composer back.
class BottomTest : public PageFixture {};

TEST_F(BottomTest, TheFirstMatchDecidesWhatTakesTheComposersPlace) {
    const QString group = server->addGroup(QStringLiteral("周末爬山群"), bob, {alice});
    connectQuietly();
    struct Case {
        const char* name;
        QJsonObject settings;
        int role;
        QString bar;  // empty: the composer
    };
    // The last row meets both mute conditions and expects the personal text, so a member's own
    // mute is matched before mute-all. An admin passes mute-all and keeps the composer.
    const QList<Case> cases{
        {"member", QJsonObject{{"muteAll", false}, {"mutedMembers", QJsonArray{}}}, 0, {}},
        {"member in mute-all", QJsonObject{{"muteAll", true}}, 0,
         QStringLiteral("全员禁言中，仅管理员可发言")},
        {"admin in mute-all", QJsonObject{{"muteAll", true}}, 1, {}},
        {"muted member with mute-all",
         QJsonObject{{"muteAll", true}, {"mutedMembers", QJsonArray{alice}}}, 0,
         QStringLiteral("您已被禁言")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One group serves all rows, so settings and role are written again before each opening.
        ASSERT_TRUE(server->setGroupSettings(group, c.settings));
        ASSERT_TRUE(server->setGroupRole(group, alice, c.role));
        openPage(groupMap(group));
        // The group holds bob and alice; waiting for both keeps the checks from judging a page
        // that is still loading.
        ASSERT_TRUE(waitUntil([&] { return page->chatState()->members().size() == 2; }));
        pump(50);
        if (c.bar.isEmpty()) {
            EXPECT_TRUE(page->composer()->isVisible());
            EXPECT_TRUE(page->replacementBar()->isHidden());
        } else {
            EXPECT_TRUE(page->composer()->isHidden());
            EXPECT_TRUE(page->replacementBar()->isVisible());
            EXPECT_EQ(page->replacementBar()->text(), c.bar);
        }
    }
}

TEST_F(BottomTest, AnOfficialAccountHasNoInput) {
    connectQuietly();
    openPage({{"id", direct}, {"type", 2}, {"name", QStringLiteral("公众号")}});
    EXPECT_TRUE(page->composer()->isHidden());
    EXPECT_EQ(page->replacementBar()->text(), QStringLiteral("官方公众号"));
    // Mentions from the bubbles are not written anywhere either.
    page->insertMention(bob, QStringLiteral("鲍勃"));
    EXPECT_TRUE(page->input()->toPlainText().isEmpty());
}

TEST_F(BottomTest, MultiSelectTakesTheBottomAndTheComposerComesBackAtItsFirstHeight) {
    serverMessages(direct, 3, bob);
    connectQuietly();
    openPage(directMap());
    // A negative distance drags upwards and grows the input, 120 + 100 = 220. Without this step
    // the final check for 120 could not tell a reset height from an untouched one.
    page->composer()->dragStrip(-100);
    ASSERT_EQ(page->composer()->inputHeight(), 220);
    const QString id = page->chatState()->messages().first().id;
    page->startMultiSelect(id);
    EXPECT_TRUE(page->composer()->isHidden());
    EXPECT_EQ(page->selectedIds(), QSet<QString>{id});
    page->toggleMessageSelection(page->chatState()->messages().at(1).id);
    EXPECT_EQ(page->selectedIds().size(), 2);
    // Toggling the first message again takes it out, leaving only the second in the order.
    page->toggleMessageSelection(id);
    EXPECT_EQ(page->selectionOrder(), QStringList{page->chatState()->messages().at(1).id});
    page->exitMultiSelect();
    EXPECT_FALSE(page->multiSelectMode());
    EXPECT_TRUE(page->selectedIds().isEmpty());
    EXPECT_TRUE(page->composer()->isVisible());
    EXPECT_EQ(page->composer()->inputHeight(), 120);
}

}  // namespace
}  // namespace zelvora::test
