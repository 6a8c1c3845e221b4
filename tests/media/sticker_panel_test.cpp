// The emoji and sticker panel: its emoji, the tab bar, and the sticker grid
// with adding (picked picture, prepared, uploaded) and removing, against the
// devserver and a real store.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include "media_support.h"
#include "platform/image_picker.h"
#include "render/emoji_sticker_panel.h"
#include "render/panel_emojis.h"
#include "render/sticker_service.h"
#include "sticker_fixture.h"
#include "store/auxiliary_dao.h"
#include "ui/alert_dialog.h"
#include "ui/modal_layer.h"
#include "ui/toast.h"
#include "ui/toast_view.h"

using namespace zelvora;
using namespace zelvora::test;

namespace zelvora::test {

// Answers the picker with a path (or nothing), counting the asks.
class FixedPicker : public ImagePicker {
public:
    // Counts the ask before answering, so a test can tell that the picker was reached even when
    // nothing was picked.
    QCoro::Task<std::optional<QString>> pickImage() override {
        ++asks;
        co_return answer;
    }
    std::optional<QString> answer;
    int asks = 0;
};

class StickerPanelTest : public StickerFixture {
protected:
    void SetUp() override {
        // Comes first because open() hands the service built there to the panel.
        StickerFixture::SetUp();
        ImagePicker::setCurrent(&picker);
        window.resize(480, 700);
        window.show();
    }
    void TearDown() override {
        dismissToast();
        // The picker is a member of this fixture, so the global pointer must be cleared before it
        // dies.
        ImagePicker::setCurrent(nullptr);
        // The panel holds a plain pointer to the service, so it has to go before the base destroys
        // that. If a test deleted the panel already, the QPointer is null and this does nothing.
        delete panel;
        StickerFixture::TearDown();
    }
    // The two callbacks append to emoji and chosen, which is how tests see what the panel handed
    // over. The panel is a child of the window and keeps a fixed width of 480.
    render::EmojiStickerPanel* open(int height = 280) {
        panel = new render::EmojiStickerPanel([this](const QString& e) { emoji.append(e); },
                                              [this](const QVariantMap& s) { chosen.append(s); },
                                              {}, &window, service.get());
        panel->setGeometry(0, 0, 480, height);
        panel->show();
        return panel;
    }
    // Idle means neither loading nor syncing. A panel that has been deleted does not count as
    // settled, so the wait runs out and gives false.
    bool settled() {
        return waitUntil([&] { return panel && !panel->loading() && panel->syncsRunning() == 0; },
                         20'000);
    }
    QString toastText() const {
        auto* t = qobject_cast<ToastView*>(currentToast());
        return t ? t->message() : QString();
    }
    ui::AlertDialog* alert() const {
        ui::ModalLayer* layer = ui::ModalLayer::top();
        // A closed layer may still be the top one, so it is left out here. Without that check, a
        // dialog just dismissed could be taken for a newly opened one.
        return layer && !layer->isClosed() ? qobject_cast<ui::AlertDialog*>(layer->content())
                                           : nullptr;
    }
    // Row 0 of the grid is the add cell, so the first sticker is at row 1 and the sticker at index
    // n at row n + 1.
    QRect cellRect(int row) const {
        QListView* grid = panel->stickerGrid();
        return grid->visualRect(grid->model()->index(row, 0));
    }

    QWidget window;
    QPointer<render::EmojiStickerPanel> panel;
    FixedPicker picker;
    QStringList emoji;
    QList<QVariantMap> chosen;
};

}  // namespace zelvora::test

namespace {

TEST(PanelEmojis, AHundredInOrderWithTheVariationSelectors) {
    const QStringList& list = render::panelEmojis();
    ASSERT_EQ(list.size(), 100);
    EXPECT_EQ(list.at(48), QString::fromUtf8("\u2639\uFE0F"));  // cell 49
    // One character on screen but two code points: the face and the variation selector U+FE0F
    // after it.
    EXPECT_EQ(list.at(48).toUcs4().size(), 2);
    EXPECT_EQ(list.at(0), QString::fromUtf8("😀"));
    EXPECT_EQ(list.at(92), QString::fromUtf8("\u2764\uFE0F"));
    EXPECT_EQ(list.at(99), QString::fromUtf8("💀"));
    int withSelector = 0;
    // Each match adds 1. The two are the entries at 48 and 92 checked above, so no other emoji may
    // bring a selector.
    for (const QString& e : list) withSelector += e.contains(QChar(0xFE0F));
    EXPECT_EQ(withSelector, 2);
}

TEST_F(StickerPanelTest, TheFortyNinthCellHandsOverTheFrowningFaceWhole) {
    open();
    QListView* grid = panel->emojiGrid();
    // Clicks go to the viewport, whose coordinates visualRect() uses.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(48, 0)).center());
    ASSERT_EQ(emoji.size(), 1);
    // Compared by code points, so a lost selector is noticed even where the two forms look alike.
    EXPECT_EQ(emoji.first().toUcs4(), (QList<uint>{0x2639, 0xFE0F}));
}

TEST_F(StickerPanelTest, ASqueezedPanelHasNoTabBar) {
    struct Case {
        int height;
        bool bar;
    };
    open();
    panel->setCurrentTab(1);
    // The limit lies between 50 and 51. Going from 280 back to 30 also checks that a bar once
    // shown is hidden again.
    for (const Case& c : {Case{50, false}, Case{51, true}, Case{280, true}, Case{30, false}}) {
        panel->resize(480, c.height);
        EXPECT_EQ(panel->tabBarShown(), c.bar) << c.height;
        // Losing the bar must not change the tab, so the sticker tab is still current when the
        // panel grows again.
        EXPECT_EQ(panel->currentTab(), 1);
    }
}

TEST_F(StickerPanelTest, RefreshShowsTheStoredRowsThenTheServersSet) {
    open();
    // Lets the first load and sync finish on an empty store, so what shows up later comes from the
    // refresh below.
    ASSERT_TRUE(settled());
    EXPECT_TRUE(panel->stickerRows().isEmpty());
    EXPECT_EQ(panel->stickerGrid()->model()->rowCount(), 1);  // the add cell only

    // Added on another device; a row whose cached file was deleted shows the network picture.
    const QString url =
        server.putObject("s/a.png", encodedImage(QSize(40, 40), "png", Qt::green), "image/png");
    addOnServer(url);
    // The same address as the sticker on the server but another id, so the two remain separate
    // rows. The local path names a file that was never written, which to the panel is the same as
    // a deleted one.
    await(db->auxiliary().saveSticker({{"id", "old"},
                                       {"original_url", url},
                                       {"local_path", QString(dir.path() + "/deleted.png")},
                                       {"is_favorite", 1},
                                       {"sort_order", -1},
                                       {"created_at", 1}}));
    panel->refreshStickerPanel();
    ASSERT_TRUE(settled());
    ASSERT_EQ(panel->stickerRows().size(), 2);
    panel->setCurrentTab(1);
    ASSERT_TRUE(waitUntil(
        [&] {
            // With the add cell at row 0, row 2 is the second of the two stickers.
            const QModelIndex cell = panel->stickerGrid()->model()->index(2, 0);
            return !cell.data(Qt::UserRole + 1).value<QPixmap>().isNull();
        },
        20'000))
        << "the deleted file's network picture never came";

    // A tap hands the row over unchanged.
    QTest::mouseClick(panel->stickerGrid()->viewport(), Qt::LeftButton, {}, cellRect(1).center());
    ASSERT_EQ(chosen.size(), 1);
    // The whole map has to match, so the callback gets each stored value and not a selection of
    // them.
    EXPECT_EQ(chosen.first(), panel->stickerRows().first());
}

TEST_F(StickerPanelTest, AddingFromAPickedPictureUploadsAndShowsIt) {
    open();
    ASSERT_TRUE(settled());
    panel->setCurrentTab(1);

    // Nothing picked: nothing happens.
    QTest::mouseClick(panel->stickerGrid()->viewport(), Qt::LeftButton, {}, cellRect(0).center());
    // The click was on row 0, the add cell, and the count shows that it led to the picker.
    ASSERT_TRUE(waitUntil([&] { return picker.asks == 1; }));
    EXPECT_EQ(ui::ModalLayer::top(), nullptr);
    EXPECT_EQ(currentToast(), nullptr);

    // A file that is not there.
    picker.answer = dir.path() + "/gone.png";
    panel->addStickerFromGallery();
    // The missing file is reported as unreadable, a different message from the one for a file that
    // is there but cannot be decoded.
    EXPECT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("无法读取所选图片"); }));

    // A picture: prepared, uploaded, added.
    dismissToast();
    picker.answer = writeFile("pick.png", encodedImage(QSize(500, 300), "png"));
    panel->addStickerFromGallery();
    ASSERT_TRUE(
        waitUntil([&] { return toastText() == QStringLiteral("已添加至收藏表情"); }, 20'000))
        << toastText().toStdString();
    // The toast may come before the list has caught up, so the rows are read once the panel is
    // idle.
    ASSERT_TRUE(settled());
    ASSERT_EQ(panel->stickerRows().size(), 1);
    EXPECT_EQ(ui::ModalLayer::top(), nullptr);  // the processing dialog went
    // The new row has to point to a file that exists, so the sticker can be shown from disk.
    EXPECT_TRUE(QFileInfo::exists(panel->stickerRows().first().value("local_path").toString()));

    // A picture that cannot be decoded.
    dismissToast();
    picker.answer = writeFile("not.png", "not a picture");
    panel->addStickerFromGallery();
    EXPECT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("处理图片失败"); }, 20'000));
}

TEST_F(StickerPanelTest, ClosingWhilePreparingLeavesNoToastAndNoUpload) {
    open();
    ASSERT_TRUE(settled());
    // Large enough that the worker is still at it when the panel goes.
    picker.answer = writeFile("big.png", encodedImage(QSize(5000, 4000), "png"));
    // Forgets the requests made while opening, so the checks at the end see just those made after
    // this point.
    server.clearRecords();
    panel->addStickerFromGallery();
    // The processing dialog is the sign that preparing has begun. Deleting the panel earlier would
    // test nothing.
    ASSERT_TRUE(waitUntil([&] { return ui::ModalLayer::top() != nullptr; }));
    // Clears the QPointer as well, so the delete in TearDown has nothing left to do.
    delete panel;
    // Gives the worker time to finish and a wrongly continued upload time to reach the server,
    // since the absence of either cannot be waited for.
    pump(1500);
    for (const RecordedRequest& r : server.requests()) {
        EXPECT_FALSE(r.path.startsWith("/appserver/api/upload")) << r.path.toStdString();
        EXPECT_NE(r.method, QLatin1String("POST")) << r.path.toStdString();
    }
    EXPECT_EQ(currentToast(), nullptr);
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(StickerPanelTest, ALongPressOffersRemovalAndARefusalKeepsTheSticker) {
    // Put on the server before the panel opens, so the first sync brings it in.
    addOnServer(server.putObject("s/a.png", encodedImage(QSize(8, 8), "png"), "image/png"));
    open();
    ASSERT_TRUE(settled());
    panel->setCurrentTab(1);
    ASSERT_EQ(panel->stickerRows().size(), 1);

    // Refused by the server: kept, and its message shown.
    server.failNextRequests(1, 200, "/appserver/api/v1/stickers/",
                            R"({"success":false,"message":"暂时不能删除"})");
    // Pressed without releasing: the dialog has to appear while the button is still down, and the
    // release comes after it.
    QTest::mousePress(panel->stickerGrid()->viewport(), Qt::LeftButton, {}, cellRect(1).center());
    ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; })) << "no dialog after a long press";
    QTest::mouseRelease(panel->stickerGrid()->viewport(), Qt::LeftButton, {}, cellRect(1).center());
    EXPECT_TRUE(chosen.isEmpty());  // the long press chose nothing
    EXPECT_EQ(alert()->titleLabel()->text(), QStringLiteral("移除表情"));
    QTest::mouseClick(alert()->confirmButton(), Qt::LeftButton);
    // The prepared answer has status 200 with success set to false, so the refusal has to be read
    // from the body, and the server's own message is what the toast shows.
    ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("暂时不能删除"); }));
    EXPECT_EQ(panel->stickerRows().size(), 1);
    // Kept in the store as well as in the grid, so the sticker is not removed ahead of the
    // server's consent.
    EXPECT_EQ(rows().size(), 1);

    // "取消" does nothing; a right click, then "移除", removes it.
    dismissToast();
    // Sent straight to the viewport, with the cell's centre as local and as global position. The
    // same event serves for both right clicks.
    QContextMenuEvent right(QContextMenuEvent::Mouse, cellRect(1).center(),
                            panel->stickerGrid()->viewport()->mapToGlobal(cellRect(1).center()));
    QCoreApplication::sendEvent(panel->stickerGrid()->viewport(), &right);
    ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; }));
    QTest::mouseClick(alert()->cancelButton(), Qt::LeftButton);
    // Cancelling should change nothing, so a short wait gives a wrong removal the chance to show.
    pump(100);
    EXPECT_EQ(rows().size(), 1);
    QCoreApplication::sendEvent(panel->stickerGrid()->viewport(), &right);
    ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; }));
    QTest::mouseClick(alert()->confirmButton(), Qt::LeftButton);
    // Only one request was set to fail, so this removal gets through, and the row must leave both
    // the store and the grid.
    ASSERT_TRUE(waitUntil([&] { return rows().isEmpty() && panel->stickerRows().isEmpty(); }));
}

}  // namespace
