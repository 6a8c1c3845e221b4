// Every view at each font step, inside the real root view: rows and labels
// are laid out again so no line is cut, and everything comes back to its
// size at "标准" — also a pane made while another step was in force.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QSlider>
#include <QTemporaryDir>

#include "../settings/settings_fixture.h"
#include "app/main_window.h"
#include "app/nav_rail.h"
#include "app/root_view.h"
#include "conversations/conversation_list_model.h"
#include "conversations/conversation_list_view.h"
#include "net/node_service.h"
#include "render/render_metrics.h"
#include "settings/font_size_page.h"
#include "settings/me_header.h"
#include "settings/me_tab.h"
#include "support/async.h"
#include "ui/font_scale_settings.h"
#include "ui/navigator.h"
#include "ui/tokens.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

// The steps every view is looked at in, ending where it started.
const double kSteps[] = {1.0, 0.85, 1.5, 1.0};

const char* stepName(double scale) {
    return scale == 0.85 ? "小" : scale == 1.5 ? "超大" : "标准";
}

// The whole text of `text` in `font` fits `width` without an ellipsis.
bool fitsWidth(const QString& text, const QFont& font, int width) {
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, width) == text;
}

// Saves what a view looks like, for the report of a change.
void grabTo(QWidget* w, const QString& name) {
    if (!qEnvironmentVariableIsSet("ZELVORA_FONT_SHOTS")) return;
    pump(600);  // entrance animations end
    w->grab().save(QStringLiteral("/tmp/font_%1.png").arg(name));
}

// A signed-in user and the app's root view in a main window; the views are
// pushed on the root's navigator, as the app does.
class FontStepsTest : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        if (HasFatalFailure()) return;
        signIn();
        if (HasFatalFailure()) return;
        Navigator::setAnimationsEnabled(false);
        FontScaleSettings::instance().setValue(1.0);
        auto* main = new MainWindow;
        window = main;  // deleted by the fixture
        main->resize(1200, 800);
        root = new RootView(key, main);
        main->setContent(root);
        main->show();
    }
    void TearDown() override {
        FontScaleSettings::instance().setValue(1.0);
        Navigator::setAnimationsEnabled(true);
        SettingsFixture::TearDown();
    }
    void push(QWidget* page) {
        root->navigator()->push(slideRoute(page));
        ASSERT_TRUE(waitUntil([page] { return page->isVisible(); })) << "page not shown";
    }
    static void setStep(double scale) {
        FontScaleSettings::instance().setValue(scale);
        pump(20);
    }

    NavigatorKey key;
    RootView* root = nullptr;
};

TEST_F(FontStepsTest, ChatListRowsHoldBothLinesAtEveryStepAndComeBack) {
    using conversations::ChatRow;
    auto* page = new QWidget;
    auto* view = new conversations::ConversationListView(page);
    auto* model = new conversations::ConversationListModel(view);
    view->setListModel(model);
    QList<ChatRow> rows;
    for (int i = 0; i < 6; ++i) {
        ChatRow row;
        row.id = QStringLiteral("c%1").arg(i);
        row.type = i % 2 ? 1 : 0;
        row.groupName = QStringLiteral("周末爬山小分队 %1").arg(i);
        row.peerUserName = QStringLiteral("王大伟 %1").arg(i);
        row.lastMessageContent = QStringLiteral("明天早上八点在地铁站集合，别迟到 gjpqy");
        row.lastMessageTime = Clock::current().nowMs();
        row.unreadCount = i;
        rows.append(row);
    }
    model->refresh(rows, false);
    push(page);
    view->setGeometry(0, 0, 360, 700);
    pump(20);
    const int initial = view->visualRect(model->index(0)).height();
    EXPECT_EQ(initial, qRound(scaledHeight(57))) << "标准 keeps its row height";

    for (const double step : kSteps) {
        setStep(step);
        const QFontMetrics title(textStyle30().withWeight(500).font());
        const QFontMetrics preview(textStyle26().font());
        for (int i = 0; i < rows.size(); ++i) {
            const QRect r = view->visualRect(model->index(i));
            // Both lines and the gap between them inside the row, above its divider.
            EXPECT_GE(r.height(), title.height() + preview.height() + 2)
                << stepName(step) << " row " << i;
            if (i > 0) {
                EXPECT_EQ(r.top(), view->visualRect(model->index(i - 1)).bottom() + 1)
                    << stepName(step) << " rows overlap at " << i;
            }
        }
        grabTo(view, QStringLiteral("chat_list_%1").arg(step));
    }
    EXPECT_EQ(view->visualRect(model->index(0)).height(), initial) << "back at 标准";
}

TEST_F(FontStepsTest, FontPagePreviewIsTheBubbleFontAndNothingFallsOff) {
    auto* page = new settings::FontSizePage(prefs());
    push(page);
    const int positions[] = {1, 0, 4, 1};  // the slider's stops of kSteps
    for (int k = 0; k < 4; ++k) {
        page->slider()->setValue(positions[k]);
        const double step = kSteps[k];
        ASSERT_EQ(FontScaleSettings::instance().value(), step);
        // The preview settles on the font of a real text bubble at this step.
        const int bubblePx = render::bodyFont(render::kMessageTextSize).pixelSize();
        ASSERT_TRUE(waitUntil([&] {
            return page->bubbles().first()->textFont().pixelSize() == bubblePx;
        })) << stepName(step)
            << ": preview " << page->bubbles().first()->textFont().pixelSize() << " px, bubble "
            << bubblePx << " px";
        // Each bubble gets the whole height its text needs once its 200 ms
        // change has run.
        const auto uncut = [&] {
            for (settings::FontPreviewBubble* bubble : page->bubbles())
                if (bubble->height() < bubble->heightForWidth(bubble->width())) return false;
            return true;
        };
        EXPECT_TRUE(waitUntil(uncut)) << stepName(step) << ": a preview sentence is cut";
        for (settings::FontPreviewBubble* bubble : page->bubbles())
            EXPECT_GE(bubble->height(), QFontMetrics(bubble->textFont()).height())
                << stepName(step);
        // The five step labels: whole, inside the panel.
        const QList<QWidget*> labels =
            page->findChildren<QWidget*>(QStringLiteral("FontStepLabel"));
        ASSERT_EQ(labels.size(), 5);
        for (QWidget* label : labels) {
            const QString text = label->accessibleName();
            const QFont font = textStyle26().withWeight(600).font();
            EXPECT_TRUE(fitsWidth(text, font, label->width()))
                << stepName(step) << ": " << text.toStdString() << " in " << label->width();
            EXPECT_GE(label->height(), QFontMetrics(font).height()) << text.toStdString();
            EXPECT_TRUE(label->parentWidget()->rect().contains(label->geometry()))
                << stepName(step) << ": " << text.toStdString() << " falls off";
        }
        grabTo(page, QStringLiteral("page_%1").arg(step));
    }
    // At "标准" the preview is the 16-unit body text, not twice that.
    EXPECT_EQ(page->bubbles().first()->textFont().pixelSize(), qRound(scaledFont(16)));
}

TEST_F(FontStepsTest, MePaneScalesWithTheTextAndComesBackAtStandard) {
    const auto makeTab = [this] {
        return new settings::MeTab(sync(), NodeService::instance(), prefs());
    };
    // What "标准" looks like on a pane made at "标准".
    auto* reference = makeTab();
    push(reference);
    struct Look {
        int cardHeight, cardFont, nameFont, versionFont;
        bool operator==(const Look&) const = default;
    };
    const auto lookOf = [](settings::MeTab* tab) {
        QWidget* card = tab->menuCard(QStringLiteral("我的二维码"));
        return Look{card->height(), card->font().pixelSize(),
                    tab->findChild<settings::MeHeader*>()->nameLabel()->font().pixelSize(),
                    tab->findChild<QLabel*>(QStringLiteral("version"))->font().pixelSize()};
    };
    pump(30);
    const Look standard = lookOf(reference);
    root->navigator()->pop();
    pump(20);

    // A pane made at each step, then taken through the steps.
    for (const double madeAt : {1.0, 1.5, 0.85}) {
        setStep(madeAt);
        auto* tab = makeTab();
        push(tab);
        for (const double step : kSteps) {
            setStep(step);
            const Look look = lookOf(tab);
            if (step == 1.0) {
                EXPECT_TRUE(look == standard)
                    << "made at " << stepName(madeAt) << ": card " << look.cardHeight << "/"
                    << standard.cardHeight << " font " << look.cardFont << "/" << standard.cardFont
                    << " name " << look.nameFont << "/" << standard.nameFont;
            } else if (step > 1.0) {
                EXPECT_GT(look.cardHeight, standard.cardHeight) << stepName(step);
                EXPECT_GT(look.cardFont, standard.cardFont) << stepName(step);
            }
            for (const QString& title : settings::MeTab::menuTitles()) {
                QWidget* card = tab->menuCard(title);
                // The title's line inside the card, beside tile and chevron.
                EXPECT_GE(card->height(), QFontMetrics(card->font()).height()) << stepName(step);
                EXPECT_TRUE(fitsWidth(title, card->font(), card->width() / 2))
                    << stepName(step) << ": " << title.toStdString();
            }
            QLabel* name = tab->findChild<settings::MeHeader*>()->nameLabel();
            EXPECT_GE(name->height(), QFontMetrics(name->font()).height()) << stepName(step);
            if (madeAt == 1.0) grabTo(tab, QStringLiteral("me_%1").arg(step));
        }
        root->navigator()->pop();
        pump(20);
    }
}

TEST_F(FontStepsTest, RailAndItsIconsScaleWithTheTextAndComeBack) {
    auto* rail = new app::NavRail;
    auto* page = new QWidget;
    rail->setParent(page);
    push(page);
    rail->setGeometry(0, 0, rail->sizeHint().width(), 700);
    pump(20);
    const QList<app::NavRailItem*> items = rail->findChildren<app::NavRailItem*>();
    ASSERT_EQ(items.size(), 4);
    const QSize railStandard = rail->sizeHint();
    const QSize itemStandard = items.first()->size();
    for (const double step : kSteps) {
        setStep(step);
        rail->setGeometry(0, 0, rail->sizeHint().width(), 700);
        pump(20);
        // Rail, items and the icons drawn in them grow and shrink together.
        EXPECT_EQ(rail->sizeHint().width(), qRound(scaledWidth(72) * step)) << stepName(step);
        for (app::NavRailItem* item : items) {
            EXPECT_EQ(item->size(), item->sizeHint()) << stepName(step);
            EXPECT_EQ(item->width(), qRound(scaledWidth(56) * step)) << stepName(step);
            EXPECT_TRUE(rail->rect().contains(item->geometry())) << stepName(step);
        }
        for (int i = 1; i < items.size(); ++i)
            EXPECT_GE(items[i]->y(), items[i - 1]->geometry().bottom()) << stepName(step);
        grabTo(rail, QStringLiteral("rail_%1").arg(step));
    }
    EXPECT_EQ(rail->sizeHint(), railStandard);
    EXPECT_EQ(items.first()->size(), itemStandard);
}

}  // namespace
