/*
 * Searches users by keyword and lists the matches, each opening a profile page. submitSearch is a
 * coroutine that sets loading_, searched_ and results_, and showResults alone turns those three
 * into what is on screen, so it has to run after each change to them. latestSearch_ numbers the
 * searches so that an overtaken answer is dropped. The page also shows the user's own ID, kept
 * current by the session's currentUserChanged signal.
 */
#include "contacts/add_friend_page.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

#include "contacts/contact_links.h"
#include "contacts/contact_widgets.h"
#include "contacts/friend_api.h"
#include "contacts/placeholder_avatar.h"
#include "sync/sync_service.h"
#include "ui/helpers.h"
#include "ui/icons/icon_set.h"
#include "ui/presentation.h"
#include "ui/toast.h"
#include "ui/tokens.h"
#include "ui/widgets/avatar_view.h"
#include "ui/widgets/glyph_button.h"

namespace zelvora::contacts {
namespace {

// A missing key reads as undefined and counts as absent, like null; an empty string counts as
// present.
bool searchValuePresent(const QJsonValue& v) {
    return !v.isUndefined() && !v.isNull();
}

// IDs may arrive as JSON numbers. toInteger keeps whole numbers exact, and its default covers
// fractions by truncating, so 12.7 gives "12". Values that are neither number nor string give an
// empty text.
QString searchText(const QJsonValue& v) {
    if (v.isDouble()) return QString::number(v.toInteger(qint64(v.toDouble())));
    return v.toString();
}

}  // namespace

AddFriendPage::AddFriendPage(sync::SyncService* sync, QWidget* parent)
    : QWidget(parent), sync_(sync ? sync : currentSession()) {
    setObjectName(QStringLiteral("AddFriendPage"));
    RoundedPanel* panel = contactPageFrame(this, QStringLiteral("添加朋友"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(int(AppSpacing::s16()), int(AppSpacing::s16()),
                               int(AppSpacing::s16()), int(AppSpacing::s12()));
    column->setSpacing(int(AppSpacing::s12()));

    auto* searchRow = new QHBoxLayout;
    field_ = new QLineEdit(panel);
    field_->setObjectName(QStringLiteral("keyword"));
    field_->setPlaceholderText(QStringLiteral("输入用户ID或昵称搜索"));
    field_->setAccessibleName(QStringLiteral("用户ID或昵称"));
    field_->setMaxLength(kMaxKeywordLength);
    field_->setFont(TextStyle{15, 400}.font());
    field_->setMinimumHeight(int(scaledHeight(40)));
    addSearchGlyph(field_);
    field_->setStyleSheet(QStringLiteral("QLineEdit{border:none;border-radius:%1px;"
                                         "background:#F2F3F5;padding:0 8px;}")
                              .arg(int(AppRadius::r8())));
    // Enter stays active during a search, when the button is disabled, so a second search can
    // start before the first has answered.
    connect(field_, &QLineEdit::returnPressed, this, [this] { detachTask(submitSearch()); });
    button_ = new QPushButton(QStringLiteral("搜索"), panel);
    button_->setObjectName(QStringLiteral("search"));
    button_->setCursor(Qt::PointingHandCursor);
    button_->setFont(TextStyle{15, 500}.font());
    button_->setMinimumHeight(int(scaledHeight(40)));
    button_->setStyleSheet(QStringLiteral("QPushButton{border:none;border-radius:%1px;"
                                          "padding:0 18px;background:#0272FC;color:white;}"
                                          "QPushButton:disabled{background:#9CC3FD;}"
                                          "QPushButton:focus{border:2px solid #0B4FB3;}")
                               .arg(int(AppRadius::r8())));
    connect(button_, &QPushButton::clicked, this, [this] { detachTask(submitSearch()); });
    searchRow->addWidget(field_, 1);
    searchRow->addWidget(button_);
    column->addLayout(searchRow);

    auto* idRow = new QHBoxLayout;
    ownId_ = new QLabel(panel);
    ownId_->setObjectName(QStringLiteral("ownId"));
    ownId_->setFont(TextStyle{14, 400}.font());
    ownId_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* qr = new ui::GlyphButton(
        [](QPainter& p, const QRectF& box, const QColor& colour) {
            ui::paintIcon(p, box, ui::glyph::qrScan, colour);
        },
        QStringLiteral("我的二维码"), scaledWidth(18), panel);
    qr->setObjectName(QStringLiteral("qrCode"));
    qr->setColour(AppPalette::primaryBlue());
    qr->setFixedSize(int(scaledWidth(30)), int(scaledWidth(30)));
    connect(qr, &QAbstractButton::clicked, this, &AddFriendPage::openQrCode);
    idRow->addWidget(ownId_);
    idRow->addWidget(qr);
    idRow->addStretch(1);
    column->addLayout(idRow);
    // Needs ownId_ to exist; the signal connected next only reports later changes, so the first
    // text is set here.
    refreshOwnId();
    if (sync_)
        connect(sync_, &sync::SyncService::currentUserChanged, this, &AddFriendPage::refreshOwnId);

    // The hint before the first search, the results, or "未找到相关用户".
    hint_ = contactEmptyState(ui::glyph::personAdd, QStringLiteral("搜索用户ID或昵称"), {}, panel);
    states_ = new ListStates(
        contactEmptyState(ui::glyph::person, QStringLiteral("未找到相关用户"), {}), panel);
    states_->rowList()->setObjectName(QStringLiteral("results"));
    // The hint is an extra page beside those ListStates manages itself. It is therefore shown with
    // setCurrentWidget and recognised by comparing widgets, not by state().
    states_->addWidget(hint_);
    column->addWidget(states_, 1);
    // Nothing has been searched yet, so this brings up the hint. The resultsShown it emits comes
    // before code outside the constructor can connect to it.
    showResults();
    setTabOrder(field_, button_);
    setTabOrder(button_, qr);
}

AddFriendPage::~AddFriendPage() = default;

QString AddFriendPage::ownIdText() const {
    return ownId_->text();
}

// Without a session, a user or a username the label keeps just its prefix, which also removes the
// former ID when the user goes away.
void AddFriendPage::refreshOwnId() {
    QString username;
    if (sync_) {
        if (const auto user = sync_->currentUser()) {
            const QJsonValue v = user->value(QStringLiteral("username"));
            if (searchValuePresent(v)) username = searchText(v);
        }
    }
    ownId_->setText(QStringLiteral("我的ID：") + username);
}

void AddFriendPage::openQrCode() {
    QWidget* page = createMyQrCodePage(false);
    // The layout is judged at each click, so a page opened after the window was resized uses the
    // presentation that fits now.
    if (isWideLayout(this))
        presentAdaptive(this, page);
    else
        pushSlidePage(this, page);
}

// The first key present wins, even with an empty text: a user with no displayName and username
// "abc" is shown as "abc", and one with neither gets the fixed fallback.
QString AddFriendPage::resultName(const QJsonObject& user) {
    for (const char* key : {"displayName", "username"}) {
        const QJsonValue v = user.value(QLatin1String(key));
        if (searchValuePresent(v)) return searchText(v);
    }
    return QStringLiteral("未知用户");
}

// Only a real avatarUrl is passed through the resizing; otherwise the placeholder is chosen from
// the user's id, which is an empty text if the id is missing.
QString AddFriendPage::resultAvatar(const QJsonObject& user) {
    const QJsonValue avatar = user.value(QStringLiteral("avatarUrl"));
    if (searchValuePresent(avatar)) return resizedImageUrl(searchText(avatar));
    return placeholderAvatarUrl(searchText(user.value(QStringLiteral("id"))));
}

QString AddFriendPage::resultState() const {
    // Tested first because states_->state() has no value for the hint page.
    if (states_->currentWidget() == hint_) return QStringLiteral("hint");
    switch (states_->state()) {
        case ListStates::busy:
            return QStringLiteral("loading");
        case ListStates::list:
            return QStringLiteral("results");
        default:
            return QStringLiteral("empty");
    }
}

QList<QWidget*> AddFriendPage::resultRows() const {
    return states_->rowList()->rows();
}

// Builds the rows anew from results_ and then picks the page to show. The order of the tests
// matters: loading_ comes before the rest, so a running search shows as busy even though results_
// still holds the previous answer, and searched_ separates "not asked yet" from "asked, nothing
// found", since results_ is empty in both.
void AddFriendPage::showResults() {
    button_->setEnabled(!loading_);
    QList<QWidget*> rows;
    for (const QJsonValue& v : results_) {
        const QJsonObject user = v.toObject();
        const QJsonValue username = user.value(QStringLiteral("username"));
        // "ID: " stays when there is no username.
        TappableRow* row =
            avatarRow(new ui::PersonAvatar(resultName(user), resultAvatar(user),
                                           int(std::lround(scaledWidth(36))), AppRadius::r6()),
                      resultName(user),
                      QStringLiteral("ID: ") +
                          (searchValuePresent(username) ? searchText(username) : QString()));
        row->setObjectName(QStringLiteral("resultRow"));
        // The user object is captured by value, because results_ is replaced by the next search
        // while the row needs its own data for the profile page.
        connect(row, &TappableRow::tapped, this, [this, user] {
            QWidget* page = createUserProfilePage(user);
            if (isWideLayout(this))
                presentAdaptive(this, page);
            else
                pushSlidePage(this, page);
        });
        rows.append(row);
    }
    states_->rowList()->setRows(rows, int(scaledWidth(48)));
    if (loading_)
        states_->show(ListStates::busy);
    else if (!searched_)
        states_->setCurrentWidget(hint_);
    else
        states_->show(results_.isEmpty() ? ListStates::empty : ListStates::list);
    // Emitted at the end of each call, so one search that runs to its end signals twice: once for
    // the busy page, once for the outcome.
    Q_EMIT resultsShown();
}

// Checks the keyword, shows the busy page, waits for the server and shows the outcome. The early
// returns come before any member is changed, so a keyword that is too short leaves a search
// already under way untouched.
QCoro::Task<void> AddFriendPage::submitSearch() {
    const QString keyword = field_->text().trimmed();
    // The length is taken after trimming, in UTF-16 units: " a " counts as 1 and only brings up
    // the toast.
    if (keyword.size() < kMinKeywordLength) {
        showToast(this, QStringLiteral("请输入至少2个字符"), ui::AppToastType::info);
        co_return;
    }
    // The page may be destroyed while the coroutine is suspended, so after the wait self is tested
    // before any member is read.
    QPointer<AddFriendPage> self(this);
    QPointer<sync::SyncService> sync = sync_;
    if (!sync) co_return;
    // Each search keeps its own number. If search 2 starts while 1 is waiting, latestSearch_ is 2,
    // and the answer to 1 finds mine == 1 and returns. It leaves loading_ set, since search 2 is
    // still running and will clear it.
    const quint64 mine = ++latestSearch_;
    loading_ = true;
    // Nothing in the class sets this back to false, so the hint does not return after the first
    // search.
    searched_ = true;
    showResults();
    // The temporary FriendApi lives until the end of this full expression, which includes the
    // suspension, and keyword is kept in the coroutine's frame.
    const ApiResult result = co_await FriendApi(sync->api(), sync->db()).searchUsers(keyword);
    // A later search owns the list now: this answer is too old to show.
    if (!self || mine != latestSearch_) co_return;
    loading_ = false;
    if (result.success) {
        // A successful answer whose data is not an array is treated as no matches.
        results_ = result.data.isArray() ? result.data.toArray() : QJsonArray();
    } else {
        // Clearing the list keeps an earlier search's matches from standing under the new keyword.
        // A failure thus shows the same empty page as a search without matches, and the toast
        // tells them apart.
        results_ = QJsonArray();
        showToast(this, result.message.isEmpty() ? QStringLiteral("搜索失败") : result.message,
                  ui::AppToastType::error);
    }
    // Runs for success and failure alike; with loading_ now false it also enables the button
    // again.
    showResults();
}

}  // namespace zelvora::contacts
