/*
 * Builds one row per range in the constructor, then moves a single check mark among the rows.
 * Loading runs at once and takes the range from the user map or, failing that, from the
 * preference. A tap starts the save coroutine, which marks the new range before the request is
 * answered, stores it only once it is accepted and otherwise returns to the old one. The rows
 * decide nothing themselves: refreshRows() derives check and spinner from `selected_` and
 * `saving_`, so it has to follow each change of either.
 */
#include "settings/privacy_settings_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaEnum>
#include <QVBoxLayout>

#include "moments/moment_service.h"
#include "platform/preferences.h"
#include "settings/busy_spinner.h"
#include "settings/settings_card.h"
#include "settings/settings_rows.h"
#include "sync/sync_service.h"
#include "ui/toast.h"
#include "ui/tokens.h"

namespace zelvora::settings {
namespace {
const QString kMomentsVisibilityPref = QStringLiteral("moments_visibility");

// The card lists the ranges in this order; a range left out here gets no row, and no check appears
// while it is the selected one.
QList<moments::MomentsVisibility> allRanges() {
    using moments::MomentsVisibility;
    return {MomentsVisibility::none, MomentsVisibility::threeDays, MomentsVisibility::sevenDays,
            MomentsVisibility::thirtyDays, MomentsVisibility::forever};
}
}  // namespace

// One range: its label, a spinner while its save runs, the check when chosen.
class PrivacyRangeRow : public PressableButton {
public:
    PrivacyRangeRow(moments::MomentsVisibility value, QWidget* parent = nullptr)
        : PressableButton(moments::momentsVisibilityLabel(value), parent), value_(value) {
        setObjectName(QStringLiteral("PrivacyRangeRow"));
        setCheckable(true);
        auto* box = new QHBoxLayout(this);
        box->setContentsMargins(int(AppSpacing::s16()), int(AppSpacing::s12()),
                                int(AppSpacing::s16()), int(AppSpacing::s12()));
        auto* label = new QLabel(text());
        label->setFont(bodyTextStyleLarge().font());
        // The label covers part of the button, so mouse events pass through it and a press on the
        // text still reaches the row.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        box->addWidget(label);
        spinner_ = new BusySpinner(16, 2, QColor(0x9CA3AF));
        spinner_->setObjectName(QStringLiteral("PrivacySaving"));
        spinner_->hide();
        box->addWidget(spinner_);
        box->addStretch(1);
        check_ = new QLabel(QStringLiteral("✓"));
        check_->setObjectName(QStringLiteral("PrivacyCheck"));
        check_->setFont(bodyTextStyleLarge().withWeight(600).font());
        QPalette pal = check_->palette();
        pal.setColor(QPalette::WindowText, AppPalette::primaryBlue());
        check_->setPalette(pal);
        check_->setAttribute(Qt::WA_TransparentForMouseEvents);
        box->addWidget(check_);
    }
    moments::MomentsVisibility value() const { return value_; }
    // The spinner needs both flags, because the page passes the same `saving` to each row and only
    // the chosen one may spin.
    void show(bool selected, bool saving) {
        setChecked(selected);
        check_->setVisible(selected);
        spinner_->setVisible(selected && saving);
        setAccessibleDescription(selected && saving ? QStringLiteral("正在保存") : QString());
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    // Draws nothing, since the child labels already show the text that the base button holds too.
    void paintEvent(QPaintEvent*) override {}
    // A checkable button toggles itself on a click. Without this override, tapping the chosen row
    // would clear its check, and saveMomentsVisibility() returns early for that range without a
    // refresh to restore it.
    void nextCheckState() override {}  // the page decides what is checked

private:
    moments::MomentsVisibility value_;
    QWidget* spinner_;
    QLabel* check_;
};

PrivacySettingsPage::PrivacySettingsPage(sync::SyncService* sync, Preferences& prefs,
                                         moments::MomentService& moments, QWidget* parent)
    : SettingsPageFrame(QStringLiteral("隐私"), parent),
      sync_(sync),
      prefs_(prefs),
      moments_(moments) {
    setObjectName(QStringLiteral("PrivacySettingsPage"));
    QVBoxLayout* list = columnLayout();
    list->addWidget(sectionCaption(QStringLiteral("朋友圈可见范围")));
    QList<QWidget*> cardRows;
    for (moments::MomentsVisibility value : allRanges()) {
        if (!cardRows.isEmpty()) cardRows.append(rowHairline(32));
        auto* row = new PrivacyRangeRow(value);
        // The returned task is dropped here; the coroutine runs on by itself and has to cope with
        // the page closing meanwhile.
        connect(row, &QAbstractButton::clicked, this,
                [this, value] { saveMomentsVisibility(value); });
        rows_.append(row);
        cardRows.append(row);
    }
    list->addWidget(settingsCard(cardRows));
    auto* note = new QLabel(QStringLiteral(
        "设置后，其他人只能查看你设定时间范围内的朋友圈，你自己可以查看所有历史朋友圈。"));
    note->setWordWrap(true);
    note->setFont(textStyle24().font());
    note->setContentsMargins(int(AppSpacing::s8()), int(AppSpacing::s8()), int(AppSpacing::s8()),
                             0);
    QPalette pal = note->palette();
    pal.setColor(QPalette::WindowText, QColor(0x9CA3AF));
    note->setPalette(pal);
    list->addWidget(note);
    list->addStretch(1);
    setLoading(true);
    loadMomentsVisibility();
}

// A user map without the key, or with a value that is not a string, counts as no answer and leaves
// the choice to the preference. With neither, the empty key goes through
// momentsVisibilityFromKey().
void PrivacySettingsPage::loadMomentsVisibility() {
    std::optional<QString> range;
    if (sync_) {
        if (const std::optional<QJsonObject> user = sync_->currentUser()) {
            const QJsonValue v = user->value(QStringLiteral("momentsVisibility"));
            if (v.isString()) range = v.toString();
        }
    }
    if (!range) range = prefs_.getString(kMomentsVisibilityPref);
    selected_ = moments::momentsVisibilityFromKey(range.value_or(QString()));
    loading_ = false;
    refreshRows();
    setLoading(false);
}

void PrivacySettingsPage::refreshRows() {
    for (PrivacyRangeRow* row : std::as_const(rows_)) row->show(row->value() == selected_, saving_);
}

QCoro::Task<void> PrivacySettingsPage::saveMomentsVisibility(moments::MomentsVisibility value) {
    // One save at a time: a tap during a running request is dropped, so `previous` is a settled
    // range and not another unconfirmed one.
    if (value == selected_ || saving_) co_return;
    QPointer<PrivacySettingsPage> self(this);
    const moments::MomentsVisibility previous = selected_;
    selected_ = value;
    saving_ = true;
    refreshRows();
    // What outlives the page: the accepted range is kept even when the page
    // closed during the request, so the next opening shows it.
    QPointer<sync::SyncService> sync = sync_;
    // Taken out of the page before the suspension, because `this` may be gone when the coroutine
    // resumes. Up to the check of `self` below, only locals may be used.
    Preferences& prefs = prefs_;
    const QString serverValue = moments::momentsVisibilityKey(value);
    bool ok = false;
    ok = co_await moments_.updateGlobalPrivacy(serverValue);
    if (ok) {
        if (sync) {
            // The map is read again after the wait, so changes made to other keys during the
            // request are not overwritten by an older copy.
            if (std::optional<QJsonObject> user = sync->currentUser()) {
                user->insert(QStringLiteral("momentsVisibility"), serverValue);
                sync->setCurrentUser(*user);
            }
        }
        prefs.setValue(kMomentsVisibilityPref, serverValue);
        prefs.sync();
    }
    // Members and widgets may be touched only past this point.
    if (!self) co_return;
    saving_ = false;
    // With thirtyDays chosen and a failed tap on sevenDays, the check sits on sevenDays with the
    // spinner during the request and then returns to thirtyDays.
    if (!ok) selected_ = previous;
    refreshRows();
    if (!ok) showToast(this, QStringLiteral("设置失败，请稍后再试"), ui::AppToastType::error);
}

}  // namespace zelvora::settings
