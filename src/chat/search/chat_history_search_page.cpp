/*
 * Searches one conversation's messages as the user types and opens the chat at the chosen hit.
 * Each edit restarts a debounce timer, whose timeout runs a coroutine that queries the database
 * and fills the model. Two flags, loading_ and searched_, together with the model's hits decide
 * which of four stacked widgets is visible, so code that changes any of them calls refresh()
 * afterwards. Opening a hit either goes through the detail pane or replaces pages on the
 * navigator.
 */
#include "chat/search/chat_history_search_page.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "chat/search/history_hit_delegate.h"
#include "chat/search/search_hit_list.h"
#include "chat/search/search_time_labels.h"
#include "chat/search/search_widgets.h"
#include "messaging/chat_conversation.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "store/database_service.h"
#include "store/message_dao.h"
#include "ui/chat_page_factory.h"
#include "ui/icons/icon_set.h"
#include "ui/navigator.h"
#include "ui/presentation.h"
#include "ui/tokens.h"
#include "ui/widgets/icon_button.h"

namespace zelvora::chat {

ChatHistorySearchPage::ChatHistorySearchPage(
    DatabaseService& db, QString conversationId,
    QSharedPointer<messaging::ChatConversation> conversation, bool inDetailPane, QWidget* parent)
    : QWidget(parent),
      db_(&db),
      conversationId_(std::move(conversationId)),
      conversation_(std::move(conversation)),
      inDetailPane_(inDetailPane) {
    setObjectName(QStringLiteral("ChatHistorySearchPage"));
    setAccessibleName(QStringLiteral("搜索聊天记录"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setFixedHeight(qRound(scaledHeight(56)));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(qRound(scaledWidth(8)), 0, qRound(scaledWidth(12)), 0);
    row->setSpacing(qRound(scaledWidth(8)));
    ui::IconButton* back = makeBackButton(bar);
    connect(back, &QAbstractButton::clicked, this, [this] { closeSearchPage(this); });
    row->addWidget(back);
    SearchBox box = makeSearchBox(bar, QStringLiteral("搜索聊天记录"));
    field_ = box.field;
    // The field's own clear mark: emptying counts as a change to "".
    fieldClear_ = box.clear;
    fieldClear_->setAccessibleName(QStringLiteral("清空输入"));
    // This mark empties the field with its signals on, so the reset runs through onSearchChanged;
    // the other clear button goes to clearHistorySearch.
    connect(fieldClear_, &QAbstractButton::clicked, field_, &QLineEdit::clear);
    row->addWidget(box.box, 1);
    auto* clear = new ui::IconButton(QStringLiteral("清除"), bar);
    clear->setIcon(QIcon(ui::iconPixmap(ui::glyph::xmark, 18, paletteOf(this).textPrimary())));
    clear->setIconSize(QSize(18, 18));
    clear->setFixedSize(36, 36);
    clear->setFocusPolicy(Qt::StrongFocus);
    clear->hide();
    clear_ = clear;
    row->addWidget(clear);
    column->addWidget(bar);

    body_ = new QStackedWidget(this);
    spinner_ = new SearchSpinner(body_);
    body_->addWidget(spinner_);
    idle_ = makeCentredMessage(body_, false, QStringLiteral("输入关键字搜索"), QString()).widget;
    body_->addWidget(idle_);
    model_ = new SearchHitModel(
        [](const MessageSearchHit& hit) {
            QString text = hit.content;
            text += QLatin1Char('\n');
            // The subtitle is worked out against the clock at the time of the call, not when the
            // hit was found.
            text += historyHitSubtitle(hit, Clock::current().nowMs());
            return text;
        },
        this);
    list_ = new SearchHitListView(body_);
    list_->setAccessibleName(QStringLiteral("搜索结果"));
    list_->setModel(model_);
    list_->setResizeMode(QListView::Adjust);
    delegate_ = new HistoryHitDelegate(list_);
    list_->setItemDelegate(delegate_);
    // Layouts made for the old hits must be gone before the rows are replaced.
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, delegate_,
            &HistoryHitDelegate::clearLayouts);
    connect(list_, &SearchHitListView::hitActivated, this, [this](int index) {
        // The pointer is null for an index without a hit, and such an activation is ignored.
        if (const MessageSearchHit* hit = model_->hitAt(index)) openSearchHit(*hit);
    });
    body_->addWidget(list_);
    empty_ = makeCentredMessage(body_, false, QStringLiteral("未找到相关记录"), QString()).widget;
    body_->addWidget(empty_);
    column->addWidget(body_, 1);

    pending_.setSingleShot(true);
    connect(&pending_, &QTimer::timeout, this, [this] { search(pendingText_); });
    connect(field_, &QLineEdit::textChanged, this, &ChatHistorySearchPage::onSearchChanged);
    connect(clear_, &QAbstractButton::clicked, this, &ChatHistorySearchPage::clearHistorySearch);
    // Sets the first state: nothing has been searched, so the idle hint shows and both clear marks
    // are hidden.
    refresh();
}

ChatHistorySearchPage::~ChatHistorySearchPage() {
    pending_.stop();
}

const QList<MessageSearchHit>& ChatHistorySearchPage::results() const {
    return model_->hits();
}

QString ChatHistorySearchPage::bodyState() const {
    // Loading is tested first, so a new search shows the spinner even while the model still holds
    // the previous hits.
    if (loading_) return QStringLiteral("loading");
    if (!searched_) return QStringLiteral("idle");
    return model_->hits().isEmpty() ? QStringLiteral("empty") : QStringLiteral("results");
}

void ChatHistorySearchPage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Only the first show takes the focus; coming back to the page later leaves it where it was.
    if (!focusedOnce_) {
        focusedOnce_ = true;
        field_->setFocus(Qt::OtherFocusReason);
    }
}

void ChatHistorySearchPage::onSearchChanged(const QString& text) {
    // Any edit cancels the waiting search, so typing "a", "ab", "abc" without a pause of the
    // debounce time queries only "abc".
    pending_.stop();
    if (!text.trimmed().isEmpty()) {
        pendingText_ = text;
        pending_.start(Clock::current().delayMs(kDebounceMs));
    } else {
        // A field with nothing but spaces is treated as empty: the hits go at once and the idle
        // hint returns.
        model_->setHits({}, {});
        searched_ = false;
    }
    refresh();
}

void ChatHistorySearchPage::clearHistorySearch() {
    pending_.stop();
    {
        // Without the blocker, clearing the field would also run onSearchChanged. The steps that
        // slot takes for an empty text are therefore done here by hand.
        const QSignalBlocker quiet(field_);
        field_->clear();
    }
    model_->setHits({}, {});
    searched_ = false;
    refresh();
}

// The text is taken by value, since the coroutine outlives the timer callback that starts it. A
// missing database or a failed query ends like a search without hits, so the spinner goes away in
// those cases too.
QCoro::Task<void> ChatHistorySearchPage::search(QString text) {
    QPointer<ChatHistorySearchPage> self(this);
    loading_ = true;
    refresh();
    Q_EMIT searchStarted(text);
    QList<MessageSearchHit> hits;
    if (QPointer<DatabaseService> db = db_) {
        try {
            auto task = db->messages().searchMessagesInConversation(conversationId_, text);
            hits = co_await std::move(task);
        } catch (const std::exception& e) {
            // The same as no hits: the page says nothing was found.
            logLine(QStringLiteral("[DB]"), QStringLiteral("searchMessagesInConversation error: ") +
                                                QString::fromUtf8(e.what()));
        }
    }
    // The page may have been destroyed during the wait; no member may be touched before this
    // check.
    if (!self) co_return;
    // Marked with the field's text as it is now, as the row is drawn.
    model_->setHits(std::move(hits), field_->text().trimmed());
    // Both flags change before refresh(), which then picks the result list or the empty message.
    loading_ = false;
    searched_ = true;
    refresh();
    Q_EMIT searchFinished();
}

void ChatHistorySearchPage::refresh() {
    clear_->setVisible(!field_->text().isEmpty());
    fieldClear_->setVisible(!field_->text().isEmpty());
    const QString state = bodyState();
    if (state == QLatin1String("loading"))
        body_->setCurrentWidget(spinner_);
    else if (state == QLatin1String("idle"))
        body_->setCurrentWidget(idle_);
    else if (state == QLatin1String("results"))
        body_->setCurrentWidget(list_);
    else
        body_->setCurrentWidget(empty_);
}

void ChatHistorySearchPage::openSearchHit(const MessageSearchHit& hit) {
    ui::ChatRouteArgs args;
    if (conversation_) args.conversation = QJsonObject::fromVariantMap(conversation_->values());
    // The stored values win; the page's own id is added only when they lack one or there is no
    // conversation object.
    if (!args.conversation.contains(QStringLiteral("id")))
        args.conversation.insert(QStringLiteral("id"), conversationId_);
    args.targetSeqId = hit.seqId;
    args.inDetailPane = inDetailPane_;
    if (inDetailPane_) {
        openPage(this, ui::createChatPage(args));
        return;
    }
    Navigator* nav = Navigator::of(this);
    // Falls back to the application's navigator when none encloses this page.
    if (!nav) nav = navigatorKey().navigator();
    if (!nav) return;
    // The chat is built before anything is popped, so a failure leaves the present pages standing.
    // From the first pop on, only the local nav and chat are used, because this page may be on its
    // way out.
    QWidget* chat = ui::createChatPage(args);
    if (!chat) return;
    // This page and the settings page below it make way for the chat.
    nav->pop();
    nav->pop();
    nav->push(slideRoute(chat));
}

}  // namespace zelvora::chat
