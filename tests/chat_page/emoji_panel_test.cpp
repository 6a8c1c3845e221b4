// The emoji and sticker panel: its emoji grid, the stored favourites, the
// tab bar of a squeezed panel, and the page inserting what it reports.

#include <QListView>

#include "page_fixture.h"
#include "render/emoji_sticker_panel.h"
#include "render/panel_emojis.h"
#include "ui/widgets/glyph_button.h"

namespace zelvora::test {
namespace {

using Rows = QList<QVariantMap>;

// Drives the panel with simulated clicks and keys and records what its callbacks report. The panel
// is built from three functions: one told of a picked emoji, one told of a picked sticker, and a
// loader for the favourites, which this helper stands in for with a coroutine yielding fixed rows.
// Tests that count sticker cells first wait for loading() to turn false. The page test goes
// through the composer's button instead and checks the text, focus and open state of the real
// page.
render::EmojiStickerPanel::FavouritesLoader rowsLoader(Rows rows) {
    // The rows belong to the lambda, not to the coroutine's own frame. They are read before any
    // suspension; a body that awaited something first would need the lambda kept alive until it
    // resumed.
    return [rows]() -> QCoro::Task<Rows> { co_return rows; };
}

TEST(EmojiPanelTest, HundredEmojiAndTheFortyNinthCarriesItsSelector) {
    const QStringList& list = render::panelEmojis();
    ASSERT_EQ(list.size(), 100);
    // Index 48 is the forty-ninth entry. U+FE0F asks for the colour form of the sign before it,
    // and the comparison fails if the list holds the bare U+2639.
    EXPECT_EQ(list.at(48), QString::fromUtf8("\u2639\uFE0F"));
    EXPECT_EQ(list.at(92), QString::fromUtf8("\u2764\uFE0F"));

    QStringList picked;
    render::EmojiStickerPanel panel([&](const QString& e) { picked.append(e); }, {},
                                    rowsLoader({}));
    panel.resize(400, 280);
    panel.show();
    QListView* grid = panel.emojiGrid();
    // visualRect() answers in viewport coordinates, so the click has to go to the viewport and not
    // to the view itself.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(48, 0)).center());
    // From the keyboard as well.
    grid->setFocus();
    // Return acts on the current cell, so one is made current first. Moving there must not pick
    // anything by itself, or the list below would have a third entry.
    grid->setCurrentIndex(grid->model()->index(0, 0));
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(picked, (QStringList{list.at(48), list.at(0)}));
    // Eight cells fit a row beside the scroll bar.
    EXPECT_EQ(grid->visualRect(grid->model()->index(7, 0)).top(),
              grid->visualRect(grid->model()->index(0, 0)).top());
    // Index 8 is the ninth cell and has to start the second row.
    EXPECT_GT(grid->visualRect(grid->model()->index(8, 0)).top(),
              grid->visualRect(grid->model()->index(0, 0)).top());
}

TEST(EmojiPanelTest, FavouritesShowAfterTheAddCellAndReachTheHost) {
    // The second row has no local path and an empty URL, yet it still has to get a cell and be
    // clickable.
    const Rows rows{{{"id", "s1"}, {"original_url", ""}, {"local_path", "/nowhere/s1.png"}},
                    {{"id", "s2"}, {"original_url", ""}}};
    QList<QVariantMap> picked;
    render::EmojiStickerPanel panel(
        {}, [&](const QVariantMap& s) { picked.append(s); }, rowsLoader(rows));
    panel.resize(400, 280);
    panel.show();
    EXPECT_EQ(panel.currentTab(), 0);
    ASSERT_TRUE(waitUntil([&] { return !panel.loading(); }));
    panel.setCurrentTab(1);
    QListView* grid = panel.stickerGrid();
    // The add cell at row 0 plus the two favourites, so favourite n sits at row n + 1.
    ASSERT_EQ(grid->model()->rowCount(), 3);
    // The add cell waits for the sticker service; a sticker goes to the host.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(0, 0)).center());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(2, 0)).center());
    // Two clicks, one report: the add cell told the host nothing, and row 2 gave the second
    // favourite.
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked.first().value("id").toString(), QStringLiteral("s2"));
}

TEST(EmojiPanelTest, NoFavouritesMeansOnlyTheAddCellAndASqueezedPanelHasNoTabs) {
    render::EmojiStickerPanel panel({}, {}, rowsLoader({}));
    panel.resize(400, 280);
    panel.show();
    ASSERT_TRUE(waitUntil([&] { return !panel.loading(); }));
    EXPECT_EQ(panel.stickerGrid()->model()->rowCount(), 1);
    EXPECT_TRUE(panel.tabBarShown());
    panel.setCurrentTab(1);
    // Too low for the tab bar. Hiding it must not reset the chosen tab, which is still 1 below.
    panel.resize(400, 50);
    EXPECT_FALSE(panel.tabBarShown());
    EXPECT_EQ(panel.currentTab(), 1);
}

class EmojiPanelPageTest : public PageFixture {};

TEST_F(EmojiPanelPageTest, TheComposerOpensItAndTheEmojiReplacesTheSelection) {
    connectQuietly();
    openPage(directMap());
    // The caret stands after both characters with nothing selected, so the emoji is appended.
    input().setWholeValue(QStringLiteral("好的"), 2);
    QTest::mouseClick(composer().emojiButton(), Qt::LeftButton);
    ASSERT_TRUE(page->emojiPanelOpen());
    render::EmojiStickerPanel* panel = composer().emojiPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->parentWidget()->height(), chat::ChatComposer::kPanelHeight);
    QListView* grid = panel->emojiGrid();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(2, 0)).center());
    EXPECT_EQ(input().toPlainText(), QStringLiteral("好的") + render::panelEmojis().at(2));
    // The keyboard stayed in the input: typing goes on there, the panel open.
    EXPECT_TRUE(input().hasFocus());
    EXPECT_TRUE(page->emojiPanelOpen());
    // A tap on the input closes it.
    QTest::mouseClick(input().viewport(), Qt::LeftButton);
    EXPECT_FALSE(page->emojiPanelOpen());
    // Closing takes the panel away from the composer, so the pointers fetched above must not be
    // used from here on.
    EXPECT_EQ(composer().emojiPanel(), nullptr);
}

}  // namespace
}  // namespace zelvora::test
