/*
 * Shows a conversation's pictures and videos page by page from the message store, newest first. A
 * scroll that ends near the bottom reads the next page, starting before the oldest row read so
 * far. When the store reports a change to the conversation, the pages loaded so far are read again
 * and swapped in together. Tapping a tile opens the viewer, which can lead on to the message in
 * its chat. The reads are coroutines, so after each wait they check that the page still exists.
 */
#include "chat/gallery/media_gallery_page.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "chat/gallery/media_gallery_grid.h"
#include "messaging/chat_conversation.h"
#include "platform/log.h"
#include "render/image_viewer_page.h"
#include "store/change_feed.h"
#include "store/database_error.h"
#include "store/database_service.h"
#include "store/message_dao.h"
#include "sync/sync_service.h"
#include "ui/chat_page_factory.h"
#include "ui/icons/icon_set.h"
#include "ui/navigator.h"
#include "ui/presentation.h"
#include "ui/tokens.h"
#include "ui/widgets/icon_button.h"

namespace zelvora::chat {

// A page with fewer rows than kPageSize is taken as the last one. With a smaller limit in the DAO,
// loading would stop after the first page.
static_assert(MediaGalleryPage::kPageSize == MessageDao::kMediaPageSize);

namespace {

int sw(double n) {
    return qRound(scaledWidth(n));
}
int sh(double n) {
    return qRound(scaledHeight(n));
}

const QString kTitle = QStringLiteral("图片与视频");

}  // namespace

MediaGalleryPage::MediaGalleryPage(sync::SyncService& sync, QString conversationId, QString,
                                   QSharedPointer<messaging::ChatConversation> conversation,
                                   QWidget* parent)
    : QWidget(parent),
      sync_(&sync),
      conversationId_(std::move(conversationId)),
      conversation_(std::move(conversation)),
      year_(currentLocalYear()) {
    setObjectName(QStringLiteral("MediaGalleryPage"));
    setAccessibleName(kTitle);
    setAutoFillBackground(true);
    const AppPalette palette = paletteOf(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The navigation bar always says "图片与视频", whatever the opener passed.
    auto* header = new QWidget(this);
    header->setFixedHeight(sh(56));
    auto* top = new QHBoxLayout(header);
    top->setContentsMargins(sw(8), 0, sw(16), 0);
    auto* back = ui::backButton(header, palette.textPrimary());
    connect(back, &QAbstractButton::clicked, this, &MediaGalleryPage::goBack);
    back_ = back;
    top->addWidget(back);
    auto* title = new QLabel(kTitle, header);
    title->setFont(textStyle34Semibold().font());
    top->addWidget(title, 1, Qt::AlignCenter);
    top->addSpacing(40);
    column->addWidget(header);

    body_ = new QStackedWidget(this);
    grid_ = new MediaGalleryGrid(body_);
    body_->addWidget(grid_);
    empty_ = new QLabel(QStringLiteral("暂无图片或视频"), body_);
    empty_->setAlignment(Qt::AlignCenter);
    QPalette textPalette = empty_->palette();
    textPalette.setColor(QPalette::WindowText, palette.textSecondary());
    empty_->setPalette(textPalette);
    body_->addWidget(empty_);
    column->addWidget(body_, 1);

    connect(grid_, &MediaGalleryGrid::tileActivated, this, &MediaGalleryPage::openMediaViewer);
    connect(grid_, &MediaGalleryGrid::scrollEnded, this, &MediaGalleryPage::onGalleryScrollEnd);
    setFocusProxy(grid_);

    // The first render gives the stack a valid state before the read begins; loadConversationMedia
    // renders again once loading is under way.
    render();
    loadConversationMedia();

    // A recall or deletion in the store takes its tile away (after the
    // writes of a burst have settled).
    refreshTimer_ = new QTimer(this);
    refreshTimer_->setSingleShot(true);
    refreshTimer_->setInterval(300);
    connect(refreshTimer_, &QTimer::timeout, this, [this] { refreshLoadedPages(); });
    connect(&sync_->db().changeFeed(), &store::ChangeFeed::messagesChanged, this,
            [this](const QStringList& ids) {
                // Before the first page has been read there is nothing to refresh. Each further
                // change restarts the 300 ms wait, so a burst of writes leads to one refresh.
                if (ids.contains(conversationId_) && pagesRead_ > 0) refreshTimer_->start();
            });
}

void MediaGalleryPage::appendItem(MediaGalleryItem item) {
    // Grouped as it comes, so a new page costs only its own rows.
    const QString label = monthLabel(item.createdAt, year_);
    auto it = groupOf_.constFind(label);
    if (it == groupOf_.constEnd()) {
        it = groupOf_.insert(label, int(groups_.size()));
        groups_.append(MonthGroup{label, {}});
    }
    // The item is not in the list yet, so the present size is the position it is about to get.
    groups_[*it].positions.append(int(items_.size()));
    items_.append(std::move(item));
}

QString MediaGalleryPage::bodyState() const {
    return body_->currentWidget() == empty_ ? QStringLiteral("empty") : QStringLiteral("grid");
}

void MediaGalleryPage::render() {
    // While a read is running an empty gallery shows the grid with its activity row, not the text
    // saying there is nothing.
    const bool empty = items_.isEmpty() && !loading_;
    body_->setCurrentWidget(empty ? static_cast<QWidget*>(empty_) : grid_);
    // Only the counts are compared, which is enough for appended pages. A replaced list of equal
    // length would go unnoticed, so refreshLoadedPages hands its content over itself.
    if (grid_->items().size() != items_.size()) grid_->setContent(items_, groups_);
    grid_->setLoading(loading_);
}

QCoro::Task<void> MediaGalleryPage::loadConversationMedia() {
    QPointer<MediaGalleryPage> self(this);
    // A page that gave no usable item while older rows may exist is followed
    // by the next one at once: nothing on screen could scroll to ask for it.
    while (hasMore_) {
        loading_ = true;
        render();
        ++storeReads_;
        // These copies live in the coroutine's frame and stay valid if the page is destroyed
        // during the read.
        const QString conversationId = conversationId_;
        const std::optional<qint64> before = beforeSeqId_;
        QPointer<sync::SyncService> sync = sync_;
        QList<store::Message> rows;
        // A sync service that is already gone is treated like a failed read.
        bool failed = !sync;
        if (sync) {
            try {
                auto read = sync->db().messages().getMediaMessages(conversationId, before);
                rows = co_await std::move(read);
            } catch (const DatabaseError& e) {
                logLine(QStringLiteral("[DB]"),
                        QStringLiteral("media gallery page read failed: ") + e.message());
                failed = true;
            }
        }
        // The page may have been closed during the wait; no member may be touched before this
        // check.
        if (!self) co_return;
        if (failed) {
            // hasMore stays, so the next scroll end tries again.
            loading_ = false;
            render();
            Q_EMIT pageLoaded();
            co_return;
        }
        int added = 0;
        for (const store::Message& row : rows) {
            if (std::optional<MediaGalleryItem> item = mediaGalleryItemFromRow(row)) {
                appendItem(std::move(*item));
                ++added;
            }
        }
        loading_ = false;
        ++pagesRead_;
        // The rows read, not the items kept, decide whether more may exist.
        hasMore_ = rows.size() >= kPageSize;
        // The position moves on even when no row gave an item; otherwise the loop would read the
        // same page again.
        if (!rows.isEmpty()) beforeSeqId_ = rows.last().seqId;
        render();
        Q_EMIT pageLoaded();
        // A handler of pageLoaded may have destroyed the page, so self is tested before the loop
        // condition reads hasMore_.
        if (!self || added > 0) co_return;
    }
}

QCoro::Task<void> MediaGalleryPage::refreshLoadedPages() {
    // A refresh that finds another read running puts itself off by one timer interval, and does so
    // again until that read is done.
    if (refreshing_ || loading_) {
        refreshAgain_ = true;
        refreshTimer_->start();
        co_return;
    }
    refreshing_ = true;
    refreshAgain_ = false;
    QPointer<MediaGalleryPage> self(this);
    QPointer<sync::SyncService> sync = sync_;
    const QString conversationId = conversationId_;
    // Reads as many pages as were loaded, starting from the newest, so the user keeps the depth
    // scrolled to. After deletions, older rows move up to fill the pages.
    const int pages = std::max(1, pagesRead_);
    QList<MediaGalleryItem> items;
    std::optional<qint64> before;
    bool more = true;
    int read = 0;
    bool failed = false;
    while (more && read < pages && sync) {
        QList<store::Message> rows;
        try {
            auto query = sync->db().messages().getMediaMessages(conversationId, before);
            rows = co_await std::move(query);
        } catch (const DatabaseError& e) {
            logLine(QStringLiteral("[DB]"),
                    QStringLiteral("media gallery refresh failed: ") + e.message());
            failed = true;
            break;
        }
        if (!self) co_return;
        for (const store::Message& row : rows)
            if (std::optional<MediaGalleryItem> item = mediaGalleryItemFromRow(row))
                items.append(std::move(*item));
        more = rows.size() >= kPageSize;
        if (!rows.isEmpty()) before = rows.last().seqId;
        ++read;
    }
    if (!self) co_return;
    refreshing_ = false;
    // A failed refresh leaves the old list on screen; the partly read items are dropped with the
    // local list.
    if (failed || !sync) co_return;
    // One swap: the grid never shows a half-read list.
    items_.clear();
    // groupOf_ holds indexes into groups_, and groups_ holds positions in items_, so the three are
    // emptied together and rebuilt by appendItem.
    groups_.clear();
    groupOf_.clear();
    for (MediaGalleryItem& item : items) appendItem(std::move(item));
    // Loading continues from where this refresh stopped, so the paging state is replaced along
    // with the items.
    hasMore_ = more;
    beforeSeqId_ = before;
    pagesRead_ = read;
    grid_->setContent(items_, groups_);
    render();
    Q_EMIT pageLoaded();
    if (refreshAgain_) refreshTimer_->start();
}

void MediaGalleryPage::onGalleryScrollEnd() {
    QScrollBar* bar = grid_->verticalScrollBar();
    if (bar->value() < bar->maximum() - kLoadMoreDistance) return;
    // One read at a time: two started from the same beforeSeqId_ would append the same rows twice.
    if (loading_ || !hasMore_) return;
    loadConversationMedia();
}

// The viewer gets the whole loaded gallery, so the user can move on from the tapped item to the
// others.
void MediaGalleryPage::openMediaViewer(int index) {
    if (index < 0 || index >= items_.size()) return;
    render::MediaList list;
    list.reserve(items_.size());
    for (const MediaGalleryItem& item : items_)
        list.append(render::MediaItem{item.url, item.isVideo(), item.messageId.value_or(QString()),
                                      std::nullopt});
    const QString tapped = items_[index].url;
    int initial = 0;
    for (int i = 0; i < list.size(); ++i) {
        if (list[i].url == tapped) {
            initial = i;
            break;
        }
    }
    // The navigator around this page comes first, the application-wide one second. Without either,
    // the method returns before a viewer is created that nobody would own.
    Navigator* nav = Navigator::of(this);
    if (!nav) nav = navigatorKey().navigator();
    if (!nav) return;
    QPointer<MediaGalleryPage> self(this);
    // The viewer may outlive this page, so the callback holds a guarded pointer and does nothing
    // once the page is gone.
    auto* viewer = new render::ImageViewerPage(list, initial, [self](const QString& messageId) {
        if (self) self->openMessageInChat(messageId);
    });
    nav->push(slideRoute(viewer));
}

// The id is taken by value because the coroutine still needs it after the caller's string may be
// gone.
QCoro::Task<void> MediaGalleryPage::openMessageInChat(QString messageId) {
    if (messageId.isEmpty()) co_return;
    QPointer<MediaGalleryPage> self(this);
    QPointer<sync::SyncService> sync = sync_;
    if (!sync) co_return;
    const QString conversationId = conversationId_;
    std::optional<qint64> seq;
    try {
        auto lookup = sync->db().messages().getMessageSeqId(conversationId, messageId);
        seq = co_await std::move(lookup);
    } catch (const DatabaseError& e) {
        logLine(QStringLiteral("[DB]"),
                QStringLiteral("media message lookup failed: ") + e.message());
    }
    // A failed lookup leaves seq empty, just as an unknown message does; in both cases the user
    // stays where they are.
    if (!self || !seq) co_return;
    Navigator* nav = Navigator::of(self);
    if (!nav) co_return;
    ui::ChatRouteArgs args;
    if (self->conversation_)
        args.conversation = QJsonObject::fromVariantMap(self->conversation_->values());
    // Without a conversation, or with one that carries no id, the page's own id is filled in so
    // that the chat can be found.
    if (args.conversationId().isEmpty())
        args.conversation.insert(QStringLiteral("id"), conversationId);
    args.targetSeqId = *seq;
    args.inDetailPane = false;
    // On a wide window the chat takes the detail pane's place: pushed over the
    // whole window it would show no back button and leave no way back.
    DetailPaneStack* pane = detailPaneStackOf(self);
    // If this page is not inside a detail pane but the layout is wide, the pane currently active
    // is used.
    if (!pane && isWideLayout(self)) pane = activeDetailPaneStack();
    // Set before the chat page is created, since the page is built from these arguments.
    if (pane) args.inDetailPane = true;
    QWidget* chat = ui::createChatPage(args);
    // The chat is created before anything is popped, so a failure here leaves the navigation as it
    // was.
    if (!chat) co_return;
    // This page may go with the pops; nothing of it is used after them.
    nav->popUntil(nullptr);
    if (pane) {
        replaceDetailPage(pane, chat);
        co_return;
    }
    nav->push(slideRoute(chat));
}

void MediaGalleryPage::goBack() {
    Navigator* nav = Navigator::of(this);
    // Pops only when this page is itself the navigator's top page; otherwise the pop would take
    // away a different page. In the other cases closePage does the closing.
    if (nav && nav->top() == this && nav->canPop()) {
        nav->pop();
        return;
    }
    closePage(this);
}

}  // namespace zelvora::chat
