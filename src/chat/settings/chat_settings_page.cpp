/*
 * Builds and runs the settings of one chat. The constructor fills state_ from the shared
 * conversation map, lays out the widgets and renders, then starts a read of the stored row, whose
 * values replace those the user has not changed meanwhile. A new remark, pin or mute value goes
 * into state_, render() copies it to the widgets, and the store and the socket get it without
 * being awaited. The history clear works differently: it asks first, waits for the store and only
 * then resets the shared map.
 */
#include "chat/settings/chat_settings_page.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "chat/page/chat_page_extensions.h"
#include "chat/selection/tap_row.h"
#include "chat/settings/remark_dialog.h"
#include "chat/settings/settings_look.h"
#include "chat/settings/settings_switch.h"
#include "chat/tools/chat_tool_pages.h"
#include "conversations/chat_list.h"
#include "messaging/chat_conversation.h"
#include "messaging/send_road.h"
#include "net/websocket_service.h"
#include "platform/log.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "sync/sync_service.h"
#include "ui/alert_dialog.h"
#include "ui/helpers.h"
#include "ui/icons/icon_set.h"
#include "ui/network_image_loader.h"
#include "ui/presentation.h"
#include "ui/toast.h"
#include "ui/tokens.h"
#include "ui/widgets/avatar_view.h"
#include "ui/widgets/icon_button.h"

namespace zelvora::chat {

namespace {

// The avatar and row sizes go through sw and sh before use; the icon size is taken as it stands.
constexpr int kAvatarSize = 52;
constexpr int kRowHeight = 52;
constexpr int kIconSize = 22;

double sw(double n) {
    return scaledWidth(n);
}
double sh(double n) {
    return scaledHeight(n);
}

// A white rounded card that stacks rows and draws its own separators, so callers only add rows.
class Section : public QWidget {
public:
    explicit Section(QWidget* parent) : QWidget(parent) {
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(0, 0, 0, 0);
        column_->setSpacing(0);
    }
    void add(QWidget* row) {
        // The line goes in above a row and never above the first, so none is left over at the end:
        // three rows give five items, row, line, row, line, row.
        if (column_->count() > 0) {
            auto* line = new QWidget(this);
            line->setFixedHeight(1);
            line->setAttribute(Qt::WA_TransparentForMouseEvents);
            line->setObjectName(QStringLiteral("hairline"));
            // The left margin starts the line near the titles, past the icon: a row's 16 of
            // margin, 22 of icon and 12 of spacing come to 50 before scaling. The selector by
            // object name keeps the style on this one widget.
            line->setStyleSheet(QStringLiteral("#hairline{background:rgba(60,60,67,30);"
                                               "margin-left:%1px;}")
                                    .arg(qRound(sw(52))));
            column_->addWidget(line);
        }
        column_->addWidget(row);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(rect()), sw(12), sw(12));
    }

private:
    QVBoxLayout* column_;
};

QLabel* iconLabel(SettingsGlyph glyph, const QColor& colour, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setPixmap(settingsGlyph(glyph, kIconSize, colour).pixmap(kIconSize, kIconSize));
    l->setFixedSize(kIconSize, kIconSize);
    return l;
}

QLabel* disclosure(QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setPixmap(ui::iconPixmap(ui::glyph::chevronRight, 14, QColor(0xC4, 0xC4, 0xC7)));
    l->setFixedSize(14, 14);
    return l;
}

QLabel* titleLabel(const QString& text, const QColor& colour, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    // Names and remarks are free text; plain format shows any markup characters in them as typed.
    l->setTextFormat(Qt::PlainText);
    l->setFont(textStyle30().font());
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    return l;
}

// Gives a row its common margins, spacing and least height, so entry rows, switch rows and the
// clear row line up.
QHBoxLayout* rowLayout(QWidget* row) {
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(qRound(sw(16)), 0, qRound(sw(14)), 0);
    line->setSpacing(qRound(sw(12)));
    row->setMinimumHeight(qRound(sh(kRowHeight)));
    return line;
}

// A tappable row: leading icon, title, optional trailing text and a
// disclosure mark.
TapRow* entryRow(SettingsGlyph glyph, const QString& title, QLabel** trailing, QWidget* parent) {
    auto* row = new TapRow(parent);
    // The title sits in a child label, so the button itself has no text and needs its name set for
    // assistive tools.
    row->setAccessibleName(title);
    auto* line = rowLayout(row);
    line->addWidget(iconLabel(glyph, AppPalette::primaryBlue(), row));
    line->addWidget(titleLabel(title, QColor(0x1C, 0x1C, 0x1E), row), 1);
    // The caller receives the empty trailing label through the pointer and fills it later; null,
    // as for the history and gallery rows, leaves it out.
    if (trailing) {
        *trailing = titleLabel(QString(), secondaryLabel(), row);
        (*trailing)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(*trailing);
    }
    line->addWidget(disclosure(row));
    return row;
}

// The row is a plain widget, not a TapRow, so the switch is the control to act on. `knob` is
// written without a check and must not be null.
QWidget* switchRow(SettingsGlyph glyph, const QString& title, SettingsSwitch** knob,
                   QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = rowLayout(row);
    line->addWidget(iconLabel(glyph, AppPalette::primaryBlue(), row));
    auto* label = titleLabel(title, QColor(0x1C, 0x1C, 0x1E), row);
    line->addWidget(label, 1);
    *knob = new SettingsSwitch(title, row);
    label->setBuddy(*knob);
    line->addWidget(*knob);
    return row;
}

}  // namespace

// A null conversation is replaced by an empty one, so the methods use conversation_ without
// checking it. state_ is built from conversation_, which therefore has to stay declared before it
// in the class.
ChatSettingsPage::ChatSettingsPage(sync::SyncService& sync,
                                   QSharedPointer<messaging::ChatConversation> conversation,
                                   HistoryCleared onHistoryCleared, bool inDetailPane,
                                   QWidget* parent)
    : QWidget(parent),
      sync_(&sync),
      conversation_(conversation ? std::move(conversation)
                                 : messaging::ChatConversation::create({})),
      onHistoryCleared_(std::move(onHistoryCleared)),
      inDetailPane_(inDetailPane),
      state_(chatSettingsStateFrom(conversation_->values())) {
    setObjectName(QStringLiteral("ChatSettingsPage"));
    setAccessibleName(QStringLiteral("聊天设置"));
    buildLayout();
    render();
    // Runs on its own after the constructor returns. Without a conversation id it finishes right
    // here, emitting settingsLoaded before anyone can connect to it, so an owner has to look at
    // loaded() as well.
    loadChatSettings();
}

// An empty id counts as none. The methods that dereference the id check this first, and a new one
// must do so too.
bool ChatSettingsPage::hasConversationId() const {
    return state_.conversationId && !state_.conversationId->isEmpty();
}

// Creates the widgets without the chat's values. render() uses the pointers set here unchecked, so
// this has to run first.
void ChatSettingsPage::buildLayout() {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, groupedBackground());
    setPalette(pal);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The navigation bar.
    auto* header = new QWidget(this);
    header->setFixedHeight(qRound(sh(56)));
    auto* top = new QHBoxLayout(header);
    top->setContentsMargins(qRound(sw(8)), 0, qRound(sw(16)), 0);
    auto* back = ui::backButton(header, QColor(0x1C, 0x1C, 0x1E));
    connect(back, &QAbstractButton::clicked, this, &ChatSettingsPage::goBack);
    back_ = back;
    top->addWidget(back);
    auto* title = new QLabel(QStringLiteral("聊天设置"), header);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(textStyle34Semibold().font());
    top->addWidget(title, 1, Qt::AlignCenter);
    // Space on the right offsets the back button on the left and keeps the title near the middle
    // of the bar.
    top->addSpacing(40);
    column->addWidget(header);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(true);
    content->setPalette(pal);
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(qRound(sw(16)), qRound(sh(8)), qRound(sw(16)), qRound(sh(24)));
    list->setSpacing(qRound(sh(16)));

    // 1: the peer's card.
    auto* peer = new Section(content);
    peerSection_ = peer;
    auto* card = new TapRow(peer);
    card->setObjectName(QStringLiteral("peerCard"));
    auto* cardLine = new QHBoxLayout(card);
    cardLine->setContentsMargins(qRound(sw(16)), qRound(sh(12)), qRound(sw(14)), qRound(sh(12)));
    cardLine->setSpacing(qRound(sw(12)));
    peerAvatar_ = new ui::PersonAvatar(QString(), QString(), qRound(sw(kAvatarSize)), sw(8), card);
    // Lets a tap on the avatar through to the card, which then clicks as a whole.
    peerAvatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    cardLine->addWidget(peerAvatar_);
    peerTitle_ = titleLabel(QString(), QColor(0x1C, 0x1C, 0x1E), card);
    peerTitle_->setFont(bodyTextStyleLarge().withWeight(500).font());
    cardLine->addWidget(peerTitle_, 1);
    cardLine->addWidget(disclosure(card));
    connect(card, &QAbstractButton::clicked, this, &ChatSettingsPage::openPeerHome);
    peerCard_ = card;
    peer->add(card);
    list->addWidget(peer);

    // 2: remark and the two entries.
    auto* entries = new Section(content);
    remarkRow_ = entryRow(SettingsGlyph::remark, QStringLiteral("备注"), &remarkValue_, entries);
    remarkRow_->setObjectName(QStringLiteral("remarkRow"));
    connect(remarkRow_, &QAbstractButton::clicked, this, &ChatSettingsPage::editPeerRemark);
    entries->add(remarkRow_);
    historyRow_ = entryRow(SettingsGlyph::search, QStringLiteral("查找聊天记录"), nullptr, entries);
    historyRow_->setObjectName(QStringLiteral("historyRow"));
    connect(historyRow_, &QAbstractButton::clicked, this, &ChatSettingsPage::openHistorySearch);
    entries->add(historyRow_);
    galleryRow_ = entryRow(SettingsGlyph::gallery, QStringLiteral("图片与视频"), nullptr, entries);
    galleryRow_->setObjectName(QStringLiteral("galleryRow"));
    connect(galleryRow_, &QAbstractButton::clicked, this, &ChatSettingsPage::openMediaGallery);
    entries->add(galleryRow_);
    list->addWidget(entries);

    // 3: the switches.
    auto* switches = new Section(content);
    switches->add(
        switchRow(SettingsGlyph::mute, QStringLiteral("消息免打扰"), &muteSwitch_, switches));
    switches->add(switchRow(SettingsGlyph::pin, QStringLiteral("置顶聊天"), &pinSwitch_, switches));
    // The switch hands over the wanted value; the handler keeps it in state_ and render() sets the
    // switch from there.
    connect(muteSwitch_, &SettingsSwitch::toggleRequested, this, &ChatSettingsPage::onMuteChanged);
    connect(pinSwitch_, &SettingsSwitch::toggleRequested, this, &ChatSettingsPage::onPinChanged);
    list->addWidget(switches);

    list->addSpacing(qRound(sh(8)));

    // 4: the history clear, in red.
    auto* danger = new Section(content);
    auto* clear = new TapRow(danger);
    clear->setObjectName(QStringLiteral("clearRow"));
    clear->setAccessibleName(QStringLiteral("清空聊天记录"));
    auto* clearLine = rowLayout(clear);
    clearLine->addWidget(iconLabel(SettingsGlyph::trash, systemRed(), clear));
    clearLine->addWidget(titleLabel(QStringLiteral("清空聊天记录"), systemRed(), clear), 1);
    // The lambda drops the returned task; the coroutine carries on without it.
    connect(clear, &QAbstractButton::clicked, this, [this] { confirmClearHistory(); });
    clearRow_ = clear;
    danger->add(clear);
    list->addWidget(danger);
    list->addStretch(1);

    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    // Each call places its second widget after its first, so the chain must run from top to
    // bottom. A new row needs its link at the matching place.
    setTabOrder(back_, peerCard_);
    setTabOrder(peerCard_, remarkRow_);
    setTabOrder(remarkRow_, historyRow_);
    setTabOrder(historyRow_, galleryRow_);
    setTabOrder(galleryRow_, muteSwitch_);
    setTabOrder(muteSwitch_, pinSwitch_);
    setTabOrder(pinSwitch_, clearRow_);
}

// Copies state_ into the widgets and changes no state, so it can be repeated after any change.
// Without a display name the peer id is the title; without a peer id the whole card is hidden.
void ChatSettingsPage::render() {
    const bool showPeer = !state_.peerId.isEmpty();
    peerSection_->setVisible(showPeer);
    const QString title = state_.displayName.isEmpty() ? state_.peerId : state_.displayName;
    peerTitle_->setText(title);
    peerCard_->setAccessibleName(title);
    if (showPeer) {
        // Named as the chat list names the peer's avatar: remark first.
        peerAvatar_->setSource(state_.remark.isEmpty() ? title : state_.remark, state_.avatar);
    }
    // The placeholder text is for display only; state_.remark stays empty, and the remark dialog
    // opens with that.
    const QString remark = state_.remark.isEmpty() ? QStringLiteral("未设置") : state_.remark;
    remarkValue_->setText(remark);
    remarkRow_->setAccessibleDescription(remark);
    muteSwitch_->setOn(state_.muted);
    pinSwitch_->setOn(state_.pinned);
}

// Lets the stored row correct what the map supplied. A failed read is logged and leaves the row
// empty, so the page keeps showing the map's values.
QCoro::Task<void> ChatSettingsPage::loadChatSettings() {
    QPointer<ChatSettingsPage> self(this);
    const std::optional<QString> id = state_.conversationId;
    if (!hasConversationId() || !sync_) {
        loaded_ = true;
        Q_EMIT settingsLoaded();
        co_return;
    }
    std::optional<store::Conversation> row;
    try {
        auto read = sync_->db().conversations().getConversation(*id);
        row = co_await std::move(read);
    } catch (const std::exception& e) {
        // The map's values stand.
        logLine(QStringLiteral("[DB]"),
                QStringLiteral("chat settings could not be read: ") + QString::fromUtf8(e.what()));
    }
    // The page may have been deleted during the await; no member may be touched before this check.
    if (!self) co_return;
    if (row) {
        // A value missing from the row counts as off. If the user pins the chat while the read is
        // running and the row still says false, pinnedTouched_ keeps the pin on, while the mute
        // value is still taken from the row.
        if (!pinnedTouched_) state_.pinned = row->pinned.value_or(false);
        if (!mutedTouched_) state_.muted = row->muted.value_or(false);
        // A remark that is absent and one that is null both end up empty, which render() shows as
        // not set.
        if (!remarkTouched_)
            state_.remark =
                row->peerRemark && !row->peerRemark->isNull() ? *row->peerRemark : QString();
        render();
    }
    // Also reached after a failed read or when no row exists: the signal says that the read is
    // over, not that it found anything.
    loaded_ = true;
    Q_EMIT settingsLoaded();
}

void ChatSettingsPage::openPeerHome() {
    if (state_.peerId.isEmpty()) return;
    // Opens adaptively whatever inDetailPane_ says, unlike the gallery and the history search.
    present(createUserHomePage(state_.peerId), true);
}

void ChatSettingsPage::editPeerRemark() {
    QPointer<ChatSettingsPage> self(this);
    // The dialog may answer after this page is gone, hence the guarded pointer in the callback.
    showPeerRemarkDialog(this, state_.remark, [self](const QString& text) {
        if (self) self->savePeerRemark(text);
    });
}

// Shows the new remark at once, then passes it to the store, the server and the shared map.
// Surrounding blanks are dropped: "  Ann " becomes "Ann", and a text of blanks alone clears the
// remark.
void ChatSettingsPage::savePeerRemark(const QString& text) {
    const QString remark = text.trimmed();
    remarkTouched_ = true;
    state_.remark = remark;
    // displayName may hold the old remark, so clearing it means working out the name again from
    // the map.
    state_.displayName =
        remark.isEmpty() ? nameWithoutRemark(conversation_->values(), state_.peerId) : remark;
    render();
    // Without an id or the sync service the remark changes on this page alone.
    if (!hasConversationId() || !sync_) return;
    const QString id = *state_.conversationId;
    // No remark is stored and sent as null, never as an empty or blank text.
    store::Conversation values;
    values.id = id;
    // Clearing is a null string inside a set optional. Leaving the optional unset would make the
    // record look like the pin and mute ones, which say nothing about the remark.
    values.peerRemark = remark.isEmpty() ? QString() : remark;
    messaging::detachStoreWrite(QStringLiteral("peer remark"),
                                sync_->db().conversations().updateConversation(values));
    sync_->socket().send(
        QJsonObject{{QStringLiteral("type"), QStringLiteral("set_conversation_peer_remark")},
                    {QStringLiteral("conversationId"), id},
                    {QStringLiteral("remark"),
                     remark.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(remark)}});
    const QVariant mapValue = remark.isEmpty() ? QVariant::fromValue(nullptr) : QVariant(remark);
    // The map takes the value under both spellings of the key, so readers of either one agree.
    conversation_->update(
        {{QStringLiteral("peer_remark"), mapValue}, {QStringLiteral("peerRemark"), mapValue}});
}

// Without an id or the sync service this returns before touching state_, so the page keeps the old
// value.
void ChatSettingsPage::onPinChanged(bool value) {
    if (!hasConversationId() || !sync_) return;
    const QString id = *state_.conversationId;
    sync_->socket().send(
        QJsonObject{{QStringLiteral("type"), QStringLiteral("set_conversation_pin")},
                    {QStringLiteral("conversationId"), id},
                    {QStringLiteral("pinned"), value}});
    // Set before control returns to the event loop, so a stored row that arrives later cannot undo
    // the choice.
    pinnedTouched_ = true;
    state_.pinned = value;
    render();
    // Carries just the id and the changed value; the other fields stay unset.
    store::Conversation values;
    values.id = id;
    values.pinned = value;
    messaging::detachStoreWrite(QStringLiteral("conversation pin"),
                                sync_->db().conversations().updateConversation(values));
}

// Takes the same steps as onPinChanged, in the same order, for the mute value and its own touched
// flag.
void ChatSettingsPage::onMuteChanged(bool value) {
    if (!hasConversationId() || !sync_) return;
    const QString id = *state_.conversationId;
    sync_->socket().send(
        QJsonObject{{QStringLiteral("type"), QStringLiteral("set_conversation_mute")},
                    {QStringLiteral("conversationId"), id},
                    {QStringLiteral("muted"), value}});
    mutedTouched_ = true;
    state_.muted = value;
    render();
    store::Conversation values;
    values.id = id;
    values.muted = value;
    messaging::detachStoreWrite(QStringLiteral("conversation mute"),
                                sync_->db().conversations().updateConversation(values));
}

void ChatSettingsPage::openMediaGallery() {
    if (!hasConversationId() || !sync_) return;
    present(createMediaGalleryPage(*sync_, *state_.conversationId, QStringLiteral("图片与视频"),
                                   conversation_),
            inDetailPane_);
}

void ChatSettingsPage::openHistorySearch() {
    if (!hasConversationId() || !sync_) return;
    // The pane flag is used twice: the search page receives it, and present() picks the way of
    // opening by it.
    present(
        createChatHistorySearchPage(*sync_, *state_.conversationId, conversation_, inDetailPane_),
        inDetailPane_);
}

void ChatSettingsPage::present(QWidget* page, bool adaptive) {
    if (adaptive)
        presentOrPush(this, page);
    else
        pushSlidePage(this, page);
}

void ChatSettingsPage::goBack() {
    closeOwnPage(this);
}

// Works in a fixed order: ask, clear the store, reset the map, tell the chat page, show the toast.
// A failed clear stops before the map is touched, so the map does not claim an empty history that
// the store still has.
QCoro::Task<void> ChatSettingsPage::confirmClearHistory() {
    if (!hasConversationId() || !sync_) co_return;
    QPointer<ChatSettingsPage> self(this);
    // What the clear needs outlives this page: it may close while the store works.
    const QString id = *state_.conversationId;
    QPointer<sync::SyncService> sync = sync_;
    // Sharing ownership keeps the conversation alive if this page goes; the guarded sync pointer
    // only notices when the service goes, so it is checked after the question.
    const QSharedPointer<messaging::ChatConversation> conversation = conversation_;
    const HistoryCleared onCleared = onHistoryCleared_;
    auto asked = ui::showAlert(this, QStringLiteral("清空聊天记录"),
                               QStringLiteral("仅清空本地聊天记录，不影响对方。确定清空吗？"),
                               QStringLiteral("取消"), QStringLiteral("清空"), true);
    const bool confirmed = co_await std::move(asked);
    // Once confirmed, the clear goes on even if the page has closed; from here `self` only decides
    // whether a toast can be shown.
    if (!confirmed || !sync) co_return;
    try {
        auto clearing = conversations::clearChatHistory(sync->db(), id);
        co_await std::move(clearing);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[DB]"),
                QStringLiteral("history clear failed: ") + QString::fromUtf8(e.what()));
        if (self) showToast(self, QStringLiteral("清空失败，请稍后重试"), ui::AppToastType::error);
        co_return;
    }
    // Resets the last-message fields and the unread count, which would otherwise still describe
    // messages just cleared.
    conversation->update({{QStringLiteral("lastMessageContent"), QString(QLatin1String(""))},
                          {QStringLiteral("lastMessageContentType"), 0},
                          {QStringLiteral("lastMessageTime"), 0},
                          {QStringLiteral("unreadCount"), 0}});
    // Called through the copy made before the first await, so it works even when this page no
    // longer exists.
    if (onCleared) onCleared(id);
    if (self) showToast(self, QStringLiteral("聊天记录已清空"));
}

}  // namespace zelvora::chat
