/*
 * Lays out the settings list as cards in a scrolling column and routes taps on its rows. Rows in
 * the first three cards carry their title into openRow(), which finds the page factory under the
 * same title; logout and account deletion have their own handlers. The titles therefore appear
 * twice, in the constructor and in openRow(), and have to match exactly. Account deletion runs as
 * a coroutine that may outlast the page.
 */
#include "settings/settings_page.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "account/session_services.h"
#include "settings/delete_account_page.h"
#include "settings/page_title_bar.h"
#include "settings/settings_card.h"
#include "settings/settings_pages.h"
#include "settings/settings_rows.h"
#include "settings/sign_out.h"
#include "ui/alert_dialog.h"
#include "ui/icons/icon_set.h"
#include "ui/presentation.h"
#include "ui/tokens.h"

namespace zelvora::settings {
namespace {
constexpr int kSettingsListMaxWidth = 600;
constexpr double kSettingsHairlineIndent = 144 / 2.0;

// Entries with an icon leave the glyph empty; an `icon` of 0 means that the glyph is used.
struct SettingsRowEntry {
    const char* title;
    const char* glyph;
    QColor colour;
    char32_t icon = 0;  // of the icon set, in place of the glyph
};
}  // namespace

SettingsPage::SettingsPage(bool isDesktop, QWidget* parent)
    : SettingsPage(isDesktop, SessionServices::processWide(), parent) {}

// `services` is kept as a reference and used by later taps, so it has to outlive the page.
// `column_` starts without a parent and gets one when it joins the layout of `holder`.
SettingsPage::SettingsPage(bool isDesktop, SessionServices& services, QWidget* parent)
    : QWidget(parent),
      isDesktop_(isDesktop),
      services_(services),
      titleBar_(new PageTitleBar(QStringLiteral("设置"), !isDesktop, this)),
      column_(new QWidget) {
    setObjectName(QStringLiteral("SettingsPage"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, paletteOf(this).background());
    setPalette(pal);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(titleBar_);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, which is why the horizontal scroll bar can stay
    // off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto* centre = new QHBoxLayout(holder);
    centre->setContentsMargins(AppSpacing::s16(), AppSpacing::s12(), AppSpacing::s16(),
                               AppSpacing::s24());
    centre->addWidget(column_, 1, Qt::AlignTop | Qt::AlignHCenter);
    scroll->setWidget(holder);
    scroll->viewport()->setAutoFillBackground(false);
    page->addWidget(scroll, 1);

    const auto makeCard = [this](std::initializer_list<SettingsRowEntry> entries) {
        QList<QWidget*> rows;
        int i = 0;
        for (const SettingsRowEntry& entry : entries) {
            // A line goes before each row except the first, so the card of three rows gets two
            // lines and a card of one row gets none.
            if (i++ > 0) rows.append(rowHairline(kSettingsHairlineIndent));
            auto* row = new SettingsRow(QString::fromUtf8(entry.title),
                                        QString::fromUtf8(entry.glyph), entry.colour);
            if (entry.icon) row->setTileIcon(entry.icon);
            const QString title = row->text();
            // The title is captured by value because `entry` lives only as long as the call to
            // makeCard().
            connect(row, &QAbstractButton::clicked, this, [this, title] { openRow(title); });
            rows.append(row);
        }
        return settingsCard(rows, column_);
    };
    auto* list = new QVBoxLayout(column_);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    list->addWidget(makeCard({{"消息通知", "", QColor(0x8B5CF6), ui::glyph::bell},
                              {"隐私", "", QColor(0x22C55E), ui::glyph::lock}}));
    list->addSpacing(int(AppSpacing::s12()));
    list->addWidget(makeCard({{"字号设置", "A", QColor(0xF59E0B)}}));
    list->addSpacing(int(AppSpacing::s12()));
    list->addWidget(makeCard({{"设备管理", "▣", AppPalette::primaryBlue()},
                              {"节点选择", "◎", QColor(0x06B6D4)},
                              {"意见反馈", "", QColor(0xEF4444), ui::glyph::envelope}}));
    list->addSpacing(int(AppSpacing::s12()));
    auto* logout = new PressableText(QStringLiteral("退出登录"), AppPalette::dangerRed(),
                                     bodyTextStyleLarge().font());
    connect(logout, &QAbstractButton::clicked, this,
            [this] { settings::confirmLogout(this, services_); });
    list->addWidget(settingsCard({logout}, column_));
    list->addSpacing(int(AppSpacing::s16()));
    auto* deletion =
        new PressableText(QStringLiteral("注销账户"), QColor(0x9CA3AF), textStyle26().font());
    connect(deletion, &QAbstractButton::clicked, this, &SettingsPage::confirmAccountDeletion);
    list->addWidget(deletion, 0, Qt::AlignHCenter);
    list->addStretch(1);
}

// Searches by object name, not by the visible text, and gives null when no button has that name.
QWidget* SettingsPage::row(const QString& title) const {
    return findChild<QAbstractButton*>(title);
}

void SettingsPage::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Run on each resize, so the limit of 600 is lifted again when a wide window becomes narrow.
    column_->setMaximumWidth(isWideLayout(this) ? kSettingsListMaxWidth : QWIDGETSIZE_MAX);
}

// A title that is not in the table opens nothing.
void SettingsPage::openRow(const QString& title) {
    const SettingsPages& pages = settingsPages();
    struct Row {
        const char* title;
        // Refers to the factory inside settingsPages() instead of copying it; the table lives only
        // for this call.
        const std::function<QWidget*()>& factory;
        const char* link;
    };
    const Row rows[] = {
        {"消息通知", pages.notificationSettings, "notificationSettings"},
        {"隐私", pages.privacySettings, "privacySettings"},
        {"字号设置", pages.fontSize, "fontSize"},
        {"设备管理", pages.activeSessions, "activeSessions"},
        {"节点选择", pages.nodeSelection, "nodeSelection"},
        {"意见反馈", pages.feedback, "feedback"},
    };
    for (const Row& row : rows)
        if (title == QString::fromUtf8(row.title)) {
            // The factory is handed over together with a link name, which has to stay in step with
            // the row's entry above.
            presentAdaptive(this, linkedPage(row.factory, QString::fromLatin1(row.link), this));
            return;
        }
}

void SettingsPage::confirmAccountDeletion() {
    // The pointer is a parameter and not a capture: parameters are copied into the coroutine,
    // while captures would vanish with the temporary lambda at the first suspension.
    [](QPointer<SettingsPage> self) -> QCoro::Task<void> {
        bool confirmed = false;
        confirmed = co_await ui::showAlert(
            self.data(), QStringLiteral("注销账户"),
            QStringLiteral("注销后，您的账户和所有数据将被永久删除，且无法恢复。确定要继续吗？"),
            QStringLiteral("取消"), QStringLiteral("继续注销"), true);
        // The page may have closed while the alert was open, so `self` is tested before
        // `services_` is read through it.
        if (!confirmed || !self) co_return;
        co_await DeleteAccountPage::show(self.data(), self->services_);
    }(QPointer<SettingsPage>(this));
}

}  // namespace zelvora::settings
