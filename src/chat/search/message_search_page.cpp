/*
 * Searches the stored messages as the user types and shows a hint, a spinner, the hits or a
 * no-match message. A text change sets query_ and restarts a timer; when it fires,
 * runGlobalMessageSearch awaits the store and hands the hits to the model, unless the query has
 * changed meanwhile. bodyState derives the view from query_, searching_ and the model's hits, so
 * code that changes these must call refresh afterwards. Activating a hit opens its conversation,
 * on top of this page on mobile and in its place in a detail pane.
 */
#include "chat/search/message_search_page.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "chat/search/search_hit_list.h"
#include "chat/search/search_result_tile.h"
#include "chat/search/search_time_labels.h"
#include "chat/search/search_widgets.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "store/database_service.h"
#include "store/message_dao.h"
#include "ui/chat_page_factory.h"
#include "ui/navigator.h"
#include "ui/presentation.h"
#include "ui/tokens.h"
#include "ui/widgets/icon_button.h"

namespace zelvora::chat {
namespace {

// One part per line; an empty sender or time is left out, so it leaves no blank line. The time is
// relative to the clock at the moment of the call.
QString describeHit(const MessageSearchHit& hit) {
    QStringList parts{searchHitName(hit)};
    if (const QString sender = searchHitSenderLine(hit); !sender.isEmpty()) parts << sender;
    parts << searchHitPreview(hit);
    if (const QString time = searchHitTimeLabel(hit.createdAt, Clock::current().nowMs());
        !time.isEmpty())
        parts << time;
    return parts.join(QLatin1Char('\n'));
}

}  // namespace

MessageSearchPage::MessageSearchPage(DatabaseService& db, QWidget* parent)
    : QWidget(parent), db_(&db) {
    setObjectName(QStringLiteral("MessageSearchPage"));
    setAccessibleName(QStringLiteral("搜索所有消息记录"));
    setAutoFillBackground(true);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setFixedHeight(qRound(scaledHeight(56)));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(qRound(scaledWidth(8)), 0, qRound(scaledWidth(16)), 0);
    row->setSpacing(qRound(scaledWidth(8)));
    ui::IconButton* back = makeBackButton(bar);
    back_ = back;
    connect(back, &QAbstractButton::clicked, this, [this] { closePage(this); });
    row->addWidget(back);
    SearchBox box = makeSearchBox(bar, QStringLiteral("搜索所有消息记录"));
    field_ = box.field;
    clear_ = box.clear;
    connect(clear_, &QAbstractButton::clicked, this, &MessageSearchPage::clearSearchQuery);
    row->addWidget(box.box, 1);
    page->addWidget(bar);

    body_ = new QStackedWidget(this);
    const CentredMessage idle =
        makeCentredMessage(body_, true, QStringLiteral("搜索聊天记录"), QStringLiteral(""));
    idle_ = idle.widget;
    // Kept because refresh rewrites this label once the message count is known.
    idleText_ = idle.detail;
    body_->addWidget(idle_);
    spinner_ = new SearchSpinner(body_);
    body_->addWidget(spinner_);

    results_ = new QWidget(body_);
    auto* centre = new QHBoxLayout(results_);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->setSpacing(0);
    column_ = new QWidget(results_);
    auto* column = new QVBoxLayout(column_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new QLabel(column_);
    header_->setFont(textStyle26().font());
    header_->setContentsMargins(qRound(scaledWidth(16)), qRound(scaledHeight(8)),
                                qRound(scaledWidth(16)), qRound(scaledHeight(4)));
    QPalette headerPalette = header_->palette();
    headerPalette.setColor(QPalette::WindowText, paletteOf(this).textSecondary());
    header_->setPalette(headerPalette);
    column->addWidget(header_);
    model_ = new SearchHitModel(describeHit, this);
    list_ = new SearchHitListView(column_);
    list_->setAccessibleName(QStringLiteral("搜索结果"));
    list_->setModel(model_);
    list_->setResizeMode(QListView::Adjust);
    list_->setAutoFillBackground(false);
    list_->viewport()->setAutoFillBackground(false);
    tile_ = new SearchResultTile(list_);
    list_->setItemDelegate(tile_);
    // Tied to the signal before the reset, so the tile has cleared its layouts by the time the
    // view asks about the new rows.
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, tile_,
            &SearchResultTile::clearLayouts);
    connect(list_, &SearchHitListView::hitActivated, this, [this](int index) {
        if (const MessageSearchHit* hit = model_->hitAt(index)) openGlobalSearchHit(*hit);
    });
    column->addWidget(list_, 1);
    // The column takes the width until it reaches its maximum; the two stretches then share the
    // rest and centre it. A 1000 pixel page with a 600 pixel column leaves 200 on either side.
    centre->addStretch(0);
    centre->addWidget(column_, 1);
    centre->addStretch(0);
    body_->addWidget(results_);

    const CentredMessage empty = makeCentredMessage(body_, true, QStringLiteral("未找到相关消息"),
                                                    QStringLiteral("试试其他关键词"));
    empty_ = empty.widget;
    body_->addWidget(empty_);
    page->addWidget(body_, 1);

    pending_.setSingleShot(true);
    // Reads query_ when the timer fires, so the search uses the latest trimmed text. The coroutine
    // keeps running after its returned task is dropped.
    connect(&pending_, &QTimer::timeout, this, [this] { runGlobalMessageSearch(query_); });
    connect(field_, &QLineEdit::textChanged, this, &MessageSearchPage::onSearchQueryChanged);
    // Needs the widgets and the model created above, so it comes last.
    refresh();
}

MessageSearchPage::~MessageSearchPage() {
    pending_.stop();
}

const QList<MessageSearchHit>& MessageSearchPage::results() const {
    return model_->hits();
}

QString MessageSearchPage::bodyState() const {
    // The order matters: an empty query wins over a running search, and a running search wins over
    // hits still held from the previous query, which stay hidden behind the spinner.
    if (query_.isEmpty()) return QStringLiteral("idle");
    if (searching_) return QStringLiteral("searching");
    return model_->hits().isEmpty() ? QStringLiteral("empty") : QStringLiteral("results");
}

QStringList MessageSearchPage::bodyTexts() const {
    const QString state = bodyState();
    // These literals repeat those given to the constructor's messages; change them together.
    if (state == QLatin1String("idle")) return {QStringLiteral("搜索聊天记录"), idleText_->text()};
    if (state == QLatin1String("results")) return {header_->text()};
    if (state == QLatin1String("empty"))
        return {QStringLiteral("未找到相关消息"), QStringLiteral("试试其他关键词")};
    return {};
}

void MessageSearchPage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    applyLayoutClass();
    // A page can be shown many times, but focus and the count load belong to the first show. The
    // layout class is set before this test, so it is renewed on later shows too.
    if (started_) return;
    started_ = true;
    field_->setFocus(Qt::OtherFocusReason);
    loadIndexedMessageCount();
}

void MessageSearchPage::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    applyLayoutClass();
}

void MessageSearchPage::applyLayoutClass() {
    const bool wide = isWideLayout(this);
    // QWIDGETSIZE_MAX lifts the limit again when a wide page becomes narrow.
    column_->setMaximumWidth(wide ? kWideColumn : QWIDGETSIZE_MAX);
    list_->setHoverEnabled(wide);
}

void MessageSearchPage::onSearchQueryChanged(const QString& text) {
    // Stopping first covers both branches: a cleared field must not be followed by a search that
    // was still waiting.
    pending_.stop();
    const QString q = text.trimmed();
    if (!q.isEmpty()) {
        query_ = q;
        // Set before the search starts, so the spinner already shows during the typing pause.
        searching_ = true;
        pending_.start(Clock::current().delayMs(kDebounceMs));
    } else {
        query_.clear();
        // Drops the old hits with the query, so a later failed search can't bring them back.
        model_->setHits({}, {});
        searching_ = false;
    }
    refresh();
}

void MessageSearchPage::clearSearchQuery() {
    // An already empty field emits no textChanged, hence the direct call below. With text in the
    // field the handler runs twice, with the same outcome.
    field_->clear();
    onSearchQueryChanged(QString());
}

// Takes the query by value because query_ can change while the coroutine is suspended.
QCoro::Task<void> MessageSearchPage::runGlobalMessageSearch(QString q) {
    QPointer<MessageSearchPage> self(this);
    QPointer<DatabaseService> db = db_;
    Q_EMIT searchStarted(q);
    // Stays unset when the store is gone or the search throws, which keeps a failure apart from a
    // search that found nothing.
    std::optional<QList<MessageSearchHit>> hits;
    if (db) {
        try {
            auto task = db->messages().searchMessages(q);
            hits = co_await std::move(task);
        } catch (const std::exception& e) {
            logLine(QStringLiteral("[DB]"),
                    QStringLiteral("searchMessages error: ") + QString::fromUtf8(e.what()));
        }
    }
    // The page may have been destroyed during the wait; no member may be touched before this test.
    if (!self) co_return;
    // A newer search has taken over: its own answer decides what shows.
    if (query_ != q) {
        Q_EMIT searchAnswered(q, false);
        co_return;
    }
    // A failed search leaves the earlier results in place.
    if (hits) model_->setHits(std::move(*hits), q);
    searching_ = false;
    refresh();
    Q_EMIT searchAnswered(q, hits.has_value());
}

QCoro::Task<void> MessageSearchPage::loadIndexedMessageCount() {
    QPointer<MessageSearchPage> self(this);
    QPointer<DatabaseService> db = db_;
    if (!db) co_return;
    qint64 count = 0;
    try {
        auto task = db->messages().countMessages();
        count = co_await std::move(task);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[DB]"),
                QStringLiteral("countMessages error: ") + QString::fromUtf8(e.what()));
        // The count keeps its earlier value, zero at first, and no signal is sent.
        co_return;
    }
    if (!self) co_return;
    indexedCount_ = count;
    refresh();
    Q_EMIT indexedCountLoaded(count);
}

void MessageSearchPage::refresh() {
    clear_->setVisible(!query_.isEmpty());
    // Zero stands both for a count not loaded yet and for an empty store; the two show the same
    // hint.
    idleText_->setText(indexedCount_ < 1
                           ? QStringLiteral("请先打开聊天窗口加载消息")
                           : QStringLiteral("已索引 ") + QString::number(indexedCount_) +
                                 QStringLiteral(" 条消息，输入关键词搜索"));
    header_->setText(QStringLiteral("共找到 ") + QString::number(model_->hits().size()) +
                     QStringLiteral(" 条结果"));
    const QString state = bodyState();
    if (state == QLatin1String("idle"))
        body_->setCurrentWidget(idle_);
    else if (state == QLatin1String("searching"))
        body_->setCurrentWidget(spinner_);
    else if (state == QLatin1String("results"))
        body_->setCurrentWidget(results_);
    else
        body_->setCurrentWidget(empty_);
}

void MessageSearchPage::openGlobalSearchHit(const MessageSearchHit& hit) {
    const QString id = hit.conversationId;
    // A missing avatar becomes an empty string under "avatar" but JSON null under
    // "peerUserAvatar"; a missing peer name is likewise null.
    QJsonObject conversation{
        {QStringLiteral("id"), id},
        {QStringLiteral("conversationId"), id},
        {QStringLiteral("name"), searchHitName(hit)},
        {QStringLiteral("avatar"), hit.peerAvatar.value_or(QString())},
        {QStringLiteral("type"), hit.conversationType},
        {QStringLiteral("peerUserName"),
         hit.peerName ? QJsonValue(*hit.peerName) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("peerUserAvatar"),
         hit.peerAvatar ? QJsonValue(*hit.peerAvatar) : QJsonValue(QJsonValue::Null)},
    };
    ui::ChatRouteArgs args;
    args.conversation = conversation;
    args.targetSeqId = hit.seqId;
    args.inDetailPane = false;
    if (deviceClassOf(this) == ui::LayoutMode::mobile) {
        Navigator* nav = Navigator::of(this);
        // Falls back to the application's navigator when this page sits under none. The chat is
        // created after a navigator is found, so no widget is left without an owner.
        if (!nav) nav = navigatorKey().navigator();
        if (QWidget* chat = nav ? ui::createChatPage(args) : nullptr) nav->push(slideRoute(chat));
        return;
    }
    DetailPaneStack* stack = detailPaneStackOf(this);
    if (!stack) return;
    QWidget* chat = ui::createChatPage(args);
    // The chat is created before the pop, so a failure here leaves the search page where it is.
    if (!chat) return;
    // The chat takes this page's place in the pane.
    popDetailPage(stack);
    // Uses locals alone: the pop may destroy this page, and with it the model that holds the hit.
    pushDetailPage(stack, chat);
}

}  // namespace zelvora::chat
