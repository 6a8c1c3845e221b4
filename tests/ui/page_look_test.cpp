// The kit's page bar, alert card and action sheet as a user sees them.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>

#include "ui/alert_dialog.h"
#include "ui/tokens.h"
#include "ui/widgets/action_sheet.h"
#include "ui/widgets/page_bar.h"

using namespace zelvora;

TEST(PageLookTest, ThePageBarIs56UnitsWithItsTitleCentredWhetherOrNotItHasBack) {
    for (const bool back : {true, false}) {
        SCOPED_TRACE(back ? "with back" : "without back");
        QWidget page;
        page.resize(400, 300);
        auto* bar = new ui::PageBar(QStringLiteral("朋友圈"), &page);
        bar->addTrailing(new QPushButton(QStringLiteral("x"), bar));
        bar->setBackShown(back);
        // Nothing lays the bar out here, so it gets its geometry by hand. The height comes from
        // its own size hint, which is what the 56 unit check then measures.
        bar->setGeometry(0, 0, 400, bar->sizeHint().height());
        page.show();
        EXPECT_EQ(bar->height(), qRound(scaledHeight(56)));
        EXPECT_EQ(bar->backButton()->isVisible(), back);
        const QRect title = bar->titleLabel()->geometry();
        // The trailing button is there in both runs, so the two sides of the title differ in
        // width. The centre must still land within 2 of 400 / 2 = 200.
        EXPECT_NEAR(title.center().x(), bar->width() / 2, 2) << "the title is off centre";
    }
}

// An alert of a message only starts with the message: no empty title band.
TEST(PageLookTest, AnAlertWithoutTitleHasNoEmptyBand) {
    ui::AlertDialog titled(QStringLiteral("标题"), QStringLiteral("确定吗？"), "取消", "确定",
                           true);
    ui::AlertDialog bare(QString(), QStringLiteral("确定吗？"), "取消", "确定", true);
    // Message, buttons and the last flag are the same in both alerts, so a difference in height
    // can only come from the title.
    for (ui::AlertDialog* d : {&titled, &bare}) {
        d->resize(d->sizeHint());
        d->show();
    }
    EXPECT_FALSE(bare.titleLabel()->isVisible());
    EXPECT_TRUE(titled.titleLabel()->isVisible());
    const int bareTop = bare.messageLabel()->geometry().top();
    const int titledTop = titled.messageLabel()->geometry().top();
    EXPECT_LE(bareTop, 20) << "space above the message of an untitled alert";
    EXPECT_LT(bare.height(), titled.height());
    // The extra height must lie wholly above the message: a title band that moved the message down
    // by 30 has to make the alert exactly 30 taller.
    EXPECT_EQ(titled.height() - bare.height(), titledTop - bareTop);
}

TEST(PageLookTest, TheActionSheetOffersItsActionsAndCancelAsTheKitsRows) {
    ui::ActionSheet sheet(QStringLiteral("谁可以看"),
                          {QStringLiteral("公开"), QStringLiteral("仅自己可见")});
    sheet.resize(360, sheet.sizeHint().height());
    sheet.show();
    QList<int> chosen;
    QObject::connect(&sheet, &ui::ActionSheet::chosen, [&](int i) { chosen.append(i); });
    ASSERT_EQ(sheet.actionButtons().size(), 2);
    EXPECT_EQ(sheet.actionButtons().at(1)->text(), QStringLiteral("仅自己可见"));
    EXPECT_TRUE(sheet.findChildren<QPushButton*>().isEmpty()) << "a stock button in the sheet";
    for (QAbstractButton* b : sheet.actionButtons())
        EXPECT_GE(b->height(), 44) << "a row too small to hit";
    sheet.actionButtons().at(1)->click();
    sheet.cancelButton()->click();
    // A row reports its index and cancel reports -1, one signal per click and in click order, so
    // the second row followed by cancel gives 1, -1.
    EXPECT_EQ(chosen, (QList<int>{1, -1}));
}
