/*
 * Shows the chat list and opens, deletes and searches chats from it. A ChatList supplies the rows
 * and state: its changes pass through scheduleRebuild() to rebuild(), which refreshes the model
 * and then picks the visible body and the state of the two strips. Taps go the other way, from the
 * list view to ChatList calls or to detached coroutines that show a chat in the detail pane on
 * wide layouts and push a route on narrow ones. Those coroutines can outlive the page, so they
 * hold a QPointer to it and test it after a wait before touching members again.
 */
#include "conversations/chat_list_page.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "conversations/chat_list.h"
#include "conversations/conversation_list_model.h"
#include "conversations/conversation_list_view.h"
#include "conversations/linked_pages.h"
#include "conversations/list_glyphs.h"
#include "conversations/list_status_views.h"
#include "conversations/pull_to_refresh.h"
#include "platform/log.h"
#include "store/auxiliary_dao.h"
#include "store/database_service.h"
#include "sync/friend_list_sync.h"
#include "sync/sync_service.h"
#include "ui/chat_page_factory.h"
#include "ui/dialogs.h"
#include "ui/icons/icon_set.h"
#include "ui/navigator.h"
#include "ui/presentation.h"
#include "ui/toast.h"
#include "ui/tokens.h"
#include "ui/widgets/glyph_button.h"
#include "ui/widgets/popover_menu.h"

namespace zelvora::conversations {
namespace {

// The title "聊天" with the short blue bar under it.
class ListTitle : public QWidget {
public:
    explicit ListTitle(QWidget* parent) : QWidget(parent) {
        setAccessibleName(QStringLiteral("聊天"));
        const QFontMetricsF fm(textStyle40Medium().font());
        // paintEvent() draws with weight 600, which can run wider than the style measured here, so
        // the width has 4 spare pixels. The scaled 8 below the text holds a gap of 2 and the bar
        // of 3, leaving 3 free.
        setFixedSize(int(fm.horizontalAdvance(QStringLiteral("聊天")) + 4),
                     int(fm.height() + scaledHeight(8)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFont font = textStyle40Medium().withWeight(600).font();
        const QFontMetricsF fm(font);
        p.setFont(font);
        p.setPen(QColor(0x1F, 0x1F, 0x1F));
        p.drawText(QRectF(0, 0, width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("聊天"));
        p.setPen(Qt::NoPen);
        p.setBrush(AppPalette::primaryBlue());
        const double barHeight = scaledHeight(3);
        p.drawRoundedRect(QRectF(0, fm.height() + scaledHeight(2), scaledWidth(18), barHeight),
                          barHeight / 2, barHeight / 2);
    }
};

// The panel under the header: white with rounded top corners.
class ListPanel : public QWidget {
public:
    explicit ListPanel(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double r = AppRadius::r16();
        QPainterPath path;
        // The rectangle reaches r past the bottom edge, so the lower rounded corners fall outside
        // the widget and are clipped; only the top corners look round.
        path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, r), r, r);
        p.fillPath(path, Qt::white);
    }
};

// A round glyph button of the list header, 36 units across.
GlyphButton* listHeaderGlyphButton(ListGlyph glyph, const QString& label, QWidget* parent) {
    // Rounded to whole pixels before the glyph size is derived from it: at a scale of 1.25 the
    // side is 45 and the glyph 27.
    const int side = int(std::lround(36 * ScreenScale::instance().minimum()));
    auto* button = new GlyphButton(listGlyphPainter(glyph), label, side * 0.6, parent);
    button->setShape(GlyphButton::Shape::circle);
    button->setColour(QColor(0x1F, 0x1F, 0x1F));
    button->setFixedSize(side, side);
    return button;
}

// Starts a coroutine without waiting for it. Destroying a QCoro task does not cancel it, so the
// coroutine runs on after this returns and must guard whatever it uses against having been deleted
// meanwhile.
void detach(QCoro::Task<void>&& task) {
    [[maybe_unused]] auto running = std::move(task);
}

// The body decides when there is one; the result's own flag counts only for an empty body. A body
// without "success", or with a non-boolean such as 1 or "true", counts as failure.
bool answeredSuccess(const ApiResult& result) {
    const QJsonValue success = result.body.isEmpty() ? QJsonValue(result.success)
                                                     : result.body.value(QStringLiteral("success"));
    return success.isBool() && success.toBool();
}

}  // namespace

ChatListPage::ChatListPage(sync::SyncService& sync, QWidget* parent)
    : QWidget(parent), sync_(&sync) {
    setObjectName(QStringLiteral("ChatListPage"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xF6, 0xF8, 0xFA));
    setPalette(pal);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(int(scaledWidth(16)), int(scaledHeight(12)), int(scaledWidth(12)),
                                  int(scaledHeight(8)));
    headerRow->setSpacing(int(scaledWidth(4)));
    headerRow->addWidget(new ListTitle(header), 0, Qt::AlignVCenter);
    headerRow->addStretch(1);
    search_ = listHeaderGlyphButton(ListGlyph::search, QStringLiteral("搜索"), header);
    search_->setObjectName(QStringLiteral("ChatListSearch"));
    add_ = listHeaderGlyphButton(ListGlyph::plus, QStringLiteral("添加"), header);
    add_->setObjectName(QStringLiteral("ChatListAdd"));
    headerRow->addWidget(search_);
    headerRow->addWidget(add_);
    root->addWidget(header);

    auto* panel = new ListPanel(this);
    auto* panelBox = new QVBoxLayout(panel);
    panelBox->setContentsMargins(0, int(AppRadius::r16() / 2), 0, 0);
    panelBox->setSpacing(0);
    connectionStrip_ = new ConnectionStatusStrip(panel);
    syncingStrip_ = new SyncingStrip(panel);
    panelBox->addWidget(connectionStrip_);
    panelBox->addWidget(syncingStrip_);
    bodies_ = new QStackedWidget(panel);
    skeleton_ = new ConversationListSkeleton(bodies_);
    model_ = new ConversationListModel(this);
    list_ = new ConversationListView;
    list_->setListModel(model_);
    pull_ = new PullToRefreshArea(list_, bodies_);
    empty_ = new ConversationListEmptyState(bodies_);
    // The first widget added becomes the current one, so the skeleton is what the stack starts
    // with.
    bodies_->addWidget(skeleton_);
    bodies_->addWidget(pull_);
    bodies_->addWidget(empty_);
    panelBox->addWidget(bodies_, 1);
    root->addWidget(panel, 1);

    rebuildTimer_ = new QTimer(this);
    // Single shot: each burst of changes arms it once, and it stays idle until scheduleRebuild()
    // starts it again.
    rebuildTimer_->setSingleShot(true);
    rebuildTimer_->setInterval(kRebuildMs);
    rebuildTimer_->setTimerType(Qt::PreciseTimer);
    connect(rebuildTimer_, &QTimer::timeout, this, &ChatListPage::rebuild);

    chatList_ = new ChatList(sync, this);
    chatList_->setOnChanged([this] { pull_->complete(); });
    connect(chatList_, &ChatList::changed, this, &ChatListPage::scheduleRebuild);
    connect(chatList_, &ChatList::syncingChanged, this, [this] {
        updateStrips();
        updateBody();
    });
    connect(chatList_, &ChatList::connectionStatusChanged, this, [this] { updateStrips(); });
    connect(chatList_, &ChatList::conversationRemoved, this, &ChatListPage::onConversationRemoved);

    connect(list_, &ConversationListView::rowTapped, this, &ChatListPage::onRowTapped);
    connect(list_, &ConversationListView::actionTapped, this,
            [this](const QString& id, RowAction action) {
                switch (action) {
                    case RowAction::pin:
                        chatList_->toggleConversationPin(id);
                        break;
                    case RowAction::mute:
                        chatList_->toggleConversationMute(id);
                        break;
                    case RowAction::remove:
                        // The index is looked up at tap time because rows may have moved since
                        // they were drawn; an id that has left the list gives a negative index and
                        // nothing happens. The coroutine takes its own copy of the row, so later
                        // list changes do not affect the dialog.
                        if (const int i = chatList_->indexOfId(id); i >= 0)
                            detach(confirmDeleteConversation(chatList_->chats()[i]));
                        break;
                }
            });
    connect(list_, &ConversationListView::footerShown, this, [this] {
        // Asked right after the frame; repeated asks are ignored by the model.
        QTimer::singleShot(0, chatList_, [list = QPointer<ChatList>(chatList_)] {
            if (list) list->loadMoreConversations();
        });
    });
    connect(pull_, &PullToRefreshArea::refreshRequested, this,
            [this] { chatList_->refreshConversations(); });
    connect(search_, &QAbstractButton::clicked, this, &ChatListPage::openMessageSearch);
    connect(add_, &QAbstractButton::clicked, this, &ChatListPage::showAddMenu);

    updateStrips();
    updateBody();
    // Called last, when every connection is in place, so that a signal raised during init()
    // already reaches the page.
    chatList_->init();
}

// The ChatList is a child and is deleted only in the QObject destructor, after this class's
// members are gone. Disconnecting before dispose() keeps any signal raised from then on out of a
// half-destroyed page.
ChatListPage::~ChatListPage() {
    rebuildTimer_->stop();
    disconnect(chatList_, nullptr, this, nullptr);
    chatList_->dispose();
}

QWidget* ChatListPage::searchButton() const {
    return search_;
}

QWidget* ChatListPage::addButton() const {
    return add_;
}

// Read from the stack itself, so it cannot disagree with what is on screen.
ChatListPage::Body ChatListPage::body() const {
    if (bodies_->currentWidget() == pull_) return Body::list;
    if (bodies_->currentWidget() == empty_) return Body::empty;
    return Body::skeleton;
}

// --- rebuilds -------------------------------------------------------------------------------

void ChatListPage::scheduleRebuild() {
    // The first rows out of the store show at once; later bursts coalesce.
    if (shownLoading_ && !chatList_->isLoading()) {
        // A rebuild already waiting would only repeat the one done here.
        rebuildTimer_->stop();
        rebuild();
        return;
    }
    // A running timer is left alone, not restarted. A steady stream of changes therefore still
    // gets a rebuild every kRebuildMs or so, instead of pushing it back for as long as the stream
    // lasts.
    if (rebuildTimer_->isActive()) return;
    rebuildTimer_->start();
}

void ChatListPage::rebuild() {
    model_->setSelectedId(selectedConversationId_);
    model_->refresh(chatList_->chats(), chatList_->hasMore());
    // Must be set before the two updates below, since both read it. It records the loading state
    // that the model's present rows belong to, which may lag behind chatList_->isLoading() until
    // the next rebuild.
    shownLoading_ = chatList_->isLoading();
    updateBody();
    updateStrips();
    ++rebuilds_;
    Q_EMIT rebuilt();
}

// Rows win over a running sync: once loading is over, a list with one chat stays visible while
// syncing. With no rows, the skeleton stays up during a sync, and the empty state appears only
// when neither loading nor syncing could still bring chats.
void ChatListPage::updateBody() {
    QWidget* next = nullptr;
    if (shownLoading_)
        next = skeleton_;
    else if (model_->conversationCount() > 0)
        next = pull_;
    else
        next = chatList_->isSyncing() ? static_cast<QWidget*>(skeleton_) : empty_;
    if (bodies_->currentWidget() != next) bodies_->setCurrentWidget(next);
}

void ChatListPage::updateStrips() {
    connectionStrip_->setStatus(chatList_->connectionStatus());
    syncingStrip_->setState(chatList_->isSyncing(), shownLoading_);
}

// --- opening --------------------------------------------------------------------------------

void ChatListPage::onRowTapped(int row) {
    if (const ChatRow* r = model_->rowAt(row)) detach(openConversation(*r));
}

// Prefers the navigator this page sits in and falls back to the one behind navigatorKey(). The
// result can be null, so callers check it.
Navigator* ChatListPage::navigator() const {
    if (Navigator* nav = Navigator::of(this)) return nav;
    return navigatorKey().navigator();
}

// Takes charge of the page: without a navigator it is deleted and an invalid QVariant returned,
// which callers see as no result. Nothing of this object is used after the wait, so no guard is
// needed here.
QCoro::Task<QVariant> ChatListPage::pushAndWait(QWidget* page) {
    Navigator* nav = navigator();
    if (!nav) {
        delete page;
        co_return QVariant();
    }
    QVariant result = co_await nav->pushForResult(slideRoute(page));
    co_return result;
}

// The row is taken by value because the narrow path is suspended for as long as the chat is open,
// while the model may be refreshed. The wide path ends at once and leaves the closing work to
// watchPane(); the narrow path does it in afterChatClosed().
QCoro::Task<void> ChatListPage::openConversation(ChatRow row) {
    QPointer<ChatListPage> self(this);
    ui::ChatRouteArgs route;
    route.conversation = QJsonObject::fromVariantMap(chatRouteArguments(row));
    const QString id = row.id;
    if (!id.isEmpty()) {
        if (unreadOf(row) > 0) chatList_->clearUnread(id);
        if (typeOf(row) == 1) {
            chatList_->clearMentions(id);
            chatList_->markAnnouncementRead(id);
        }
        // Paired with clearActiveConversationId(), called from watchPane()'s handler or from
        // afterChatClosed() once the chat is no longer shown.
        chatList_->setActiveConversationId(id);
    }
    if (isWideLayout(this)) {
        selectedConversationId_ = id;
        model_->setSelectedId(id);
        if (DetailPaneStack* stack = detailPaneStackOf(this)) {
            ui::showChatInPane(stack, route);
            // Comes after the chat is shown. With the new id stored earlier, a change signalled
            // while pages are being swapped could find no page for it and release it at once.
            watchPane(stack, id);
        } else {
            ui::openChatPage(this, route);
        }
        co_return;
    }
    route.inDetailPane = false;
    QWidget* chat = ui::createChatPage(route);
    if (!chat) co_return;
    // The chat may be deleted during the wait, by its route or by pushAndWait() itself, so the raw
    // pointer must not be used afterwards.
    QPointer<QWidget> chatPage(chat);
    co_await pushAndWait(chat);
    if (!self) co_return;
    afterChatClosed(row);
    // The chat page saves its draft as it goes, after its route has ended:
    // the rows are read again once it is gone, so that they show that draft.
    if (chatPage) {
        // A second read, after the one in afterChatClosed(), needed only if the chat page outlives
        // its route. If this page goes first, the connection goes with it.
        connect(chatPage, &QObject::destroyed, this, [this] {
            if (chatList_ && !chatList_->isDisposed()) detach(chatList_->loadLocalConversations());
        });
    }
}

void ChatListPage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    DetailPaneStack* stack = detailPaneStackOf(this);
    // The pane is looked up on each show, so a page that finds itself beside another stack follows
    // that one; with the same stack the existing connection is kept.
    if (!stack || stack == followedPane_) return;
    // A context of its own: watchPane() drops this page's connections.
    delete paneFollower_;
    paneFollower_ = new QObject(this);
    followedPane_ = stack;
    connect(stack, &DetailPaneStack::changed, paneFollower_, [this] { followOpenChat(); });
    // The signal reports later changes only, so a chat already open is picked up here.
    followOpenChat();
}

// Marks the row of the chat on top of the pane, however it was opened. The key for an empty id
// serves as the prefix, and what follows it is the conversation id. If another kind of page is on
// top, the last selection stays.
void ChatListPage::followOpenChat() {
    const QString prefix = ui::chatViewKey(QString());
    const QString key = followedPane_ ? ui::viewKeyOf(followedPane_->top()) : QString();
    if (!key.startsWith(prefix)) return;
    const QString id = key.mid(prefix.size());
    if (id.isEmpty() || id == selectedConversationId_) return;
    selectedConversationId_ = id;
    model_->setSelectedId(id);
    // A chat not in the list keeps its id as the selection but moves no current index; rebuild()
    // hands the id to the model again when rows arrive.
    if (const int row = model_->indexOfId(id); row >= 0) list_->setCurrentIndex(model_->index(row));
}

void ChatListPage::watchPane(DetailPaneStack* stack, const QString& id) {
    // Stored even when the stack is already watched: the handler below reads the member, not the
    // argument, so one connection serves every conversation opened later in that pane.
    paneConversation_ = id;
    if (watchedPane_ == stack) return;
    if (watchedPane_) disconnect(watchedPane_, nullptr, this, nullptr);
    watchedPane_ = stack;
    // Once no page of the pane shows that conversation, it is no longer being read.
    connect(stack, &DetailPaneStack::changed, this, [this] {
        if (!watchedPane_ || paneConversation_.isEmpty()) return;
        const QString key = ui::chatViewKey(paneConversation_);
        // Every page of the pane counts, not just the top one, so a chat covered by another page
        // is still treated as open.
        for (QWidget* page : watchedPane_->pages())
            if (ui::viewKeyOf(page) == key) return;
        if (sync_) sync_->clearActiveConversationId(paneConversation_);
        // Emptied so that later pane changes return early instead of releasing the same
        // conversation again.
        paneConversation_.clear();
    });
}

void ChatListPage::afterChatClosed(const ChatRow& row) {
    const QString id = row.id;
    if (!id.isEmpty()) {
        // The chat page is gone; its conversation is no longer being read.
        if (sync_) sync_->clearActiveConversationId(id);
        // Cleared again because messages may have arrived while the chat was open. There is no
        // check of the count as in openConversation(), since this row is the copy made at the tap
        // and its count is out of date.
        chatList_->clearUnread(id);
        if (typeOf(row) == 1) {
            chatList_->clearMentions(id);
            chatList_->markAnnouncementRead(id);
        }
    }
    detach(chatList_->loadLocalConversations());
}

void ChatListPage::onConversationRemoved(const QString& id) {
    if (!selectedConversationId_.isEmpty() && selectedConversationId_ == id) {
        selectedConversationId_.clear();
        model_->setSelectedId({});
    }
    // A chat of a conversation that no longer exists is closed, wherever it shows.
    const QString key = ui::chatViewKey(id);
    if (DetailPaneStack* stack = detailPaneStackOf(this)) {
        for (QWidget* page : stack->pages()) {
            if (ui::viewKeyOf(page) == key) {
                // Empties the whole pane, including pages stacked around the chat, so the loop
                // stops here.
                stack->clear();
                break;
            }
        }
    }
    // canPop() keeps the root page in place even if its key matches.
    if (Navigator* nav = navigator(); nav && nav->canPop() && ui::viewKeyOf(nav->top()) == key)
        nav->pop();
}

// --- deletion -----------------------------------------------------------------------------

QCoro::Task<void> ChatListPage::confirmDeleteConversation(ChatRow row) {
    const QString id = row.id;
    if (id.isEmpty()) co_return;
    QPointer<ChatListPage> self(this);
    const QString name = conversationDisplayName(row);
    const bool confirmed = co_await confirmDialog(
        this, QStringLiteral("删除对话"),
        QStringLiteral("删除后将清空与\"") + name + QStringLiteral("\"的聊天记录。"),
        QStringLiteral("删除"), QStringLiteral("取消"), true);
    // The page may have been destroyed while the dialog was open, and again during the deletion
    // below, hence a check after each wait.
    if (!confirmed || !self) co_return;
    const bool deleted = co_await chatList_->deleteConversation(id);
    if (!self) co_return;
    if (deleted)
        showToast(this, QStringLiteral("已删除对话"), ui::AppToastType::info);
    else
        showToast(this, QStringLiteral("删除失败，请重试"), ui::AppToastType::error);
}

// --- add menu and linked pages ------------------------------------------------------------

void ChatListPage::showAddMenu() {
    QPointer<ChatListPage> self(this);
    // The menu runs detached, so an entry may be chosen after the page is gone; the entries hold
    // the QPointer rather than a bare this.
    detach(ui::showPopoverMenu(add_, {{ui::glyph::groupAdd, QStringLiteral("创建群聊"),
                                       [self] {
                                           if (self) detach(self->startCreateGroup());
                                       }},
                                      {ui::glyph::personAdd, QStringLiteral("添加朋友"), [self] {
                                           if (self) self->openAddFriend();
                                       }}}));
}

void ChatListPage::openAddFriend() {
    QWidget* page = createAddFriendPage();
    if (!page) return;
    // The page was created without a parent, so each path must hand it on or delete it, or it
    // would leak.
    if (isWideLayout(this))
        presentAdaptive(this, page);
    else if (Navigator* nav = navigator())
        nav->push(slideRoute(page));
    else
        delete page;
}

void ChatListPage::openMessageSearch() {
    QWidget* page = createMessageSearchPage();
    if (!page) return;
    if (isWideLayout(this))
        presentAdaptive(this, page);
    else if (Navigator* nav = navigator())
        nav->push(slideRoute(page));
    else
        delete page;
}

QCoro::Task<void> ChatListPage::startCreateGroup() {
    QPointer<ChatListPage> self(this);
    // Copied to a local because the member cannot be read once the page is gone, and the service
    // may also go during a wait.
    QPointer<sync::SyncService> sync = sync_;
    if (!sync) co_return;
    QVariantList friends;
    // A failed read is only logged; friends stays empty and the code goes on to ask the server,
    // just as for an empty store.
    try {
        friends = co_await sync->db().auxiliary().getFriends();
    } catch (const std::exception& e) {
        debugLine(QStringLiteral("[ChatList]"),
                  QStringLiteral("loadLocalFriends failed: ") + QString::fromUtf8(e.what()));
    }
    if (!self || !sync) co_return;
    if (friends.isEmpty()) {
        const ApiResult answer = co_await sync->friendListSync().fetchFriendList();
        if (!self) co_return;
        friends.clear();
        if (answeredSuccess(answer)) {
            // Follows the same body-first rule as answeredSuccess(). If data is not an array, or
            // the answer failed, the group page still opens, with an empty list.
            const QJsonValue data =
                answer.body.isEmpty() ? answer.data : answer.body.value(QStringLiteral("data"));
            if (data.isArray()) friends = data.toArray().toVariantList();
        }
    } else {
        // Shown at once; the stored friends refresh behind it.
        detach([](QPointer<sync::SyncService> sync) -> QCoro::Task<void> {
            if (!sync) co_return;
            [[maybe_unused]] const ApiResult r = co_await sync->friendListSync().fetchFriendList();
        }(sync));
    }
    if (!self) co_return;
    QWidget* page = createCreateGroupPage(friends);
    if (!page) co_return;
    if (isWideLayout(this)) {
        presentAdaptive(this, page);
        co_return;
    }
    const QVariant result = co_await pushAndWait(page);
    if (!self) co_return;
    // The type is checked first because toBool() would also accept values such as the string
    // "true". An invalid result, as when the page is closed without one, causes no reload.
    if (result.typeId() == QMetaType::Bool && result.toBool()) chatList_->loadConversations();
}

}  // namespace zelvora::conversations
