// Rows whose titles must stay whole at every text scale: the settings list
// and the me pane in the narrow list pane of an 800 × 600 window.
#include <QTest>

#include "net/node_service.h"
#include "settings/font_size_page.h"
#include "settings/font_size_slider.h"
#include "settings/invite_code_page.h"
#include "settings/me_tab.h"
#include "settings/my_qr_code_page.h"
#include "settings/settings_page.h"
#include "settings/settings_rows.h"
#include "settings_fixture.h"
#include "ui/font_scale_settings.h"

using namespace zelvora;
using namespace zelvora::settings;
using namespace zelvora::test;

namespace {

// One text scale to run a test at. The label only names the scale in failure messages; the value
// is what FontScaleSettings receives.
struct Scale {
    const char* label;
    double value;
};
// The lowest step, the default and the highest step. The steps between, 1.15 and 1.3, are not run
// here.
constexpr Scale kScales[] = {{"小", 0.85}, {"标准", 1.0}, {"超大", 1.5}};

class FontScaleFitTest : public SettingsFixture {
protected:
    void TearDown() override {
        // The settings object is shared by the whole process, so a scale left at 1.5 would reach
        // the tests that run after this one.
        FontScaleSettings::instance().setValue(1.0);
        SettingsFixture::TearDown();
    }
};

// Each title is painted whole: the row is wide enough for it.
void expectWhole(QWidget* w, const QString& title, const QString& where) {
    // The cast gives null both for a missing row and for a widget of another type. ASSERT leaves
    // only this helper, so the caller's loop still goes on to the next title.
    auto* row = qobject_cast<PressableButton*>(w);
    ASSERT_NE(row, nullptr) << where.toStdString() << " " << title.toStdString();
    EXPECT_EQ(row->shownText(), title)
        << where.toStdString() << ": row " << row->width() << " px, title "
        << row->fontMetrics().horizontalAdvance(title) << " px";
}

TEST_F(FontScaleFitTest, SettingsRowsShowTheirWholeTitleAtEveryScale) {
    const QStringList titles{"消息通知", "隐私", "字号设置", "设备管理", "节点选择", "意见反馈"};
    for (const Scale& scale : kScales) {
        for (const QSize size : {QSize(800, 600), QSize(1200, 800), QSize(1920, 1080)}) {
            // Set before the page is built, so the rows are created at this scale.
            FontScaleSettings::instance().setValue(scale.value);
            showWindow(true);
            auto* page = new SettingsPage(true, *services, window);
            // The page takes two thirds of the nominal window width: 533 px of 800, 800 px of
            // 1200, 1280 px of 1920. Only the page is resized, not the window around it.
            page->resize(size.width() * 2 / 3, size.height());
            page->show();
            QApplication::processEvents();
            const QString where = QStringLiteral("%1 at %2 px").arg(scale.label).arg(size.width());
            for (const QString& title : titles) expectWhole(page->row(title), title, where);
            // The page is a child of the window and goes with it. The fixture's pointer is cleared
            // so that nothing reads the deleted window.
            delete window;
            window = nullptr;
        }
    }
}

TEST_F(FontScaleFitTest, MePaneRowsShowTheirWholeTitleInTheNarrowListPane) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    for (const Scale& scale : kScales) {
        FontScaleSettings::instance().setValue(scale.value);
        // The list pane of an 800 × 600 window.
        auto* tab = new MeTab(sync(), NodeService::instance(), prefs());
        // The tab has no parent here, so it keeps exactly this size and has to be deleted by hand
        // below.
        tab->resize(220, 600);
        tab->show();
        QApplication::processEvents();
        // The titles come from the tab itself, so an entry added there is checked without a change
        // here.
        for (const QString& title : MeTab::menuTitles())
            expectWhole(tab->menuCard(title), title, QString::fromUtf8(scale.label));
        delete tab;
    }
}

// The card texts and the save button of both QR pages grow with the scale.
TEST_F(FontScaleFitTest, QrPageTextsGrowWithTheScale) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    // Builds both pages at one scale and returns the pixel size of each named widget's font. The
    // prefix keeps the two "save" buttons apart in the map.
    const auto sizes = [this](double scale) {
        FontScaleSettings::instance().setValue(scale);
        QMap<QString, int> px;
        const auto take = [&px](QWidget* page, const QString& prefix, const QStringList& names) {
            for (const QString& name : names) {
                auto* w = page->findChild<QWidget*>(name);
                // A widget that is not found is recorded as -1, which the check for sizes above
                // zero then reports by name.
                px[prefix + name] = w ? w->font().pixelSize() : -1;
            }
            delete page;
        };
        take(new MyQrCodePage(true, sync()), "qr/", {"name", "account", "scanHint", "bio", "save"});
        take(new InviteCodePage(sync()), "invite/", {"codeTitle", "code", "link", "save"});
        return px;
    };
    const QMap<QString, int> standard = sizes(1.0);
    const QMap<QString, int> large = sizes(1.5);
    for (auto it = standard.cbegin(); it != standard.cend(); ++it) {
        ASSERT_GT(it.value(), 0) << it.key().toStdString() << " not found";
        // The bound of 1.4 leaves room for rounding below the full 1.5: a 14 px text must reach 20
        // px, where exact scaling gives 21.
        EXPECT_GE(large.value(it.key()), qRound(it.value() * 1.4)) << it.key().toStdString();
    }
}

// Each step label stands under its own step of the slider, at every scale.
TEST_F(FontScaleFitTest, StepLabelsStandUnderTheirSteps) {
    for (const Scale& scale : kScales) {
        FontScaleSettings::instance().setValue(scale.value);
        showWindow(true);
        auto* page = new FontSizePage(prefs());
        nav->push(slideRoute(page));
        auto* slider = static_cast<FontSizeSlider*>(page->slider());
        const QList<FontScaleStep>& steps = fontScaleSteps();
        // Looks the label up afresh on each call, because it is polled until the layout has
        // settled. A label that is missing or still hidden counts as not yet in place.
        const auto under = [&](int i) {
            QWidget* label = nullptr;
            for (QWidget* w : page->findChildren<QWidget*>("FontStepLabel"))
                if (w->accessibleName() == steps[i].label) label = w;
            if (!label || !label->isVisible()) return false;
            // Step and label are both mapped to window coordinates, since their positions are
            // relative to different widgets.
            const int x = slider->mapTo(window, QPoint(int(slider->xOf(i)), 0)).x();
            // QRect works in whole pixels: a 40 px label at x = 100 ends at 139 and has its centre
            // at 119, not 120. Hence the tolerance of one pixel below.
            const QRect box(label->mapTo(window, QPoint(0, 0)), label->size());
            // The label covers its step and is centred on it unless kept in at an end.
            return box.left() <= x && x <= box.right() &&
                   (std::abs(box.center().x() - x) <= 1 || i == 0 || i == steps.size() - 1);
        };
        for (int i = 0; i < steps.size(); ++i)
            EXPECT_TRUE(waitUntil([&] { return under(i); }))
                << scale.label << ": " << steps[i].label.toStdString() << " is not under its step";
        delete window;
        window = nullptr;
    }
}

}  // namespace
