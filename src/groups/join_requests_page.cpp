/*
 * Shows one group's pending join requests as cards and sends the user's decisions over the sync
 * service's socket. askAgain sends the question; the answer comes later through onGroupEvent,
 * which checks it, replaces requests_ and has render rebuild the cards. A tap only sends a frame:
 * the card stays until a success event leads to a new question and its answer arrives. requests_
 * is the one source of what is shown, and the text for an empty list stands in its place when
 * there is nothing in it.
 */
#include "groups/join_requests_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "groups/group_membership_frames.h"
#include "groups/group_page_bar.h"
#include "groups/group_tiles.h"
#include "sync/sync_service.h"
#include "ui/helpers.h"
#include "ui/icons/icon_set.h"
#include "ui/presentation.h"
#include "ui/tokens.h"
#include "ui/widgets/avatar_view.h"

namespace zelvora::groups {
namespace {

// Takes a field that may come as a number or a string: 42 and "42" both give "42". A missing
// field, null or another type gives an empty string, which render reads as no id or no message.
QString requestTextOf(const QJsonObject& request, const char* key) {
    const QJsonValue v = request.value(QLatin1String(key));
    if (v.isDouble()) return QString::number(v.toInteger());
    return v.toString();
}

// Same rule for a value already taken out of its object, so that a numeric conversationId of 42
// compares equal to a page opened for "42".
QString idOfJson(const QJsonValue& v) {
    return v.isDouble() ? QString::number(v.toInteger()) : v.toString();
}

}  // namespace

JoinRequestsPage::JoinRequestsPage(sync::SyncService& sync, const QString& conversationId,
                                   QWidget* parent)
    : QWidget(parent), sync_(&sync), conversationId_(conversationId) {
    setObjectName(QStringLiteral("JoinRequestsPage"));
    setAccessibleName(QStringLiteral("入群申请"));
    fillGroupPageBackground(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new GroupPageBar(QStringLiteral("入群申请"), this);
    connect(bar, &GroupPageBar::backRequested, this, [this] { closeOwnPage(this); });
    column->addWidget(bar);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listBody_ = new QWidget;
    cards_ = new QVBoxLayout(listBody_);
    cards_->setContentsMargins(12, 12, 12, 12);
    cards_->setSpacing(8);
    // The stretch keeps a short list at the top. It must stay the last item: render clears the
    // layout down to this one item and inserts the cards before it.
    cards_->addStretch(1);
    scroll->setWidget(listBody_);
    scroll_ = scroll;
    column->addWidget(scroll, 1);
    empty_ = new QLabel(QStringLiteral("暂无待审核申请"), this);
    empty_->setObjectName(QStringLiteral("emptyText"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setTextFormat(Qt::PlainText);
    column->addWidget(empty_, 1);
    // Shows the empty text until the first answer is in, since requests_ is still empty here.
    render();
    askAgain();
    connect(&sync, &sync::SyncService::groupEvents, this, &JoinRequestsPage::onGroupEvent);
}

// sync_ is a QPointer and turns null when the service is destroyed, after which the page sends
// nothing. An empty conversation id is not asked about either.
void JoinRequestsPage::askAgain() {
    if (sync_ && !conversationId_.isEmpty())
        GroupSocket(&sync_->socket()).sendGetJoinRequests(conversationId_);
}

// Leaves requests_ and the cards alone; they change only with the list that is fetched after
// "group_approve_join_success".
void JoinRequestsPage::approve(const QString& requestId) {
    if (sync_) sendApproveJoin(GroupSocket(&sync_->socket()), requestId);
}

void JoinRequestsPage::reject(const QString& requestId) {
    if (sync_) sendRejectJoin(GroupSocket(&sync_->socket()), requestId);
}

void JoinRequestsPage::onGroupEvent(const QJsonObject& frame) {
    const QString type = frame.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("join_requests_response")) {
        // Another group's list would have this page act on its requests.
        const QString top = idOfJson(frame.value(QStringLiteral("conversationId")));
        // A frame that names no group at its top passes here and is judged by its entries below.
        if (!top.isEmpty() && top != conversationId_) return;
        const QJsonValue data = frame.value(QStringLiteral("data"));
        if (!data.isArray()) return;
        const QJsonArray list = data.toArray();
        // Every entry is checked before anything is stored, so a bad list leaves the old one on
        // show. For page "7", entries of groups 7, 7 and 8 are dropped together at the third; an
        // entry without a group is accepted.
        for (const QJsonValue& v : list) {
            if (!v.isObject()) return;
            const QString own = idOfJson(v.toObject().value(QStringLiteral("conversationId")));
            if (!own.isEmpty() && own != conversationId_) return;
        }
        requests_ = list;
        render();
        return;
    }
    // These events are not compared with conversationId_. One from another group merely asks for
    // this page's list once more.
    if (type == QLatin1String("group_approve_join_success") ||
        type == QLatin1String("group_reject_join_success"))
        askAgain();
}

// Cards stand in the order of requests_, so the indexes agree. With three requests, index 3 is the
// stretch, which has no widget, and gives null, as does any index past it.
QWidget* JoinRequestsPage::card(int index) const {
    QLayoutItem* item = cards_->itemAt(index);
    return item ? item->widget() : nullptr;
}

void JoinRequestsPage::render() {
    // takeAt hands the item over to the caller, hence the delete. The card itself goes through
    // deleteLater, so that it is not destroyed while one of its own events is still being handled.
    while (cards_->count() > 1) {
        QLayoutItem* item = cards_->takeAt(0);
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    const AppPalette pal = paletteOf(this);
    int at = 0;
    for (const QJsonValue& v : requests_) {
        const QJsonObject request = v.toObject();
        const QString requestId = requestTextOf(request, "requestId");
        const QString name = requestTextOf(request, "applicantName");
        const QString message = requestTextOf(request, "message");
        auto* card = new QWidget(listBody_);
        card->setObjectName(QStringLiteral("requestCard"));
        card->setAutoFillBackground(true);
        QPalette cardPal = card->palette();
        cardPal.setColor(QPalette::Window, pal.card());
        card->setPalette(cardPal);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(12);
        row->addWidget(
            new ui::PersonAvatar(name, requestTextOf(request, "applicantAvatar"), 44, -1, card));
        auto* texts = new QVBoxLayout;
        auto* nameLabel = new QLabel(name, card);
        nameLabel->setObjectName(QStringLiteral("applicantName"));
        nameLabel->setTextFormat(Qt::PlainText);
        texts->addWidget(nameLabel);
        if (!message.isEmpty()) {
            auto* note = new QLabel(message, card);
            note->setObjectName(QStringLiteral("message"));
            note->setTextFormat(Qt::PlainText);
            note->setWordWrap(true);
            // Caps the wrapped message at two lines: a line spacing of 18 allows 36 pixels, and
            // the rest is cut off.
            note->setMaximumHeight(note->fontMetrics().lineSpacing() * 2);
            QPalette notePal = note->palette();
            notePal.setColor(QPalette::WindowText, pal.textSecondary());
            note->setPalette(notePal);
            texts->addWidget(note);
        }
        row->addLayout(texts, 1);
        auto* rejectButton =
            new RoundIconButton(ui::glyph::xmark, Qt::white, AppPalette::dangerRed(), 36,
                                QStringLiteral("拒绝 ") + name, card);
        rejectButton->setObjectName(QStringLiteral("reject"));
        auto* approveButton =
            new RoundIconButton(ui::glyph::checkmark, Qt::white, QColor(0x07, 0xC1, 0x60), 36,
                                QStringLiteral("同意 ") + name, card);
        approveButton->setObjectName(QStringLiteral("approve"));
        // A request without an id shows but cannot be answered.
        rejectButton->setEnabled(!requestId.isEmpty());
        approveButton->setEnabled(!requestId.isEmpty());
        // The id is captured by value because the loop's variables are gone by the time of a tap.
        connect(rejectButton, &QAbstractButton::clicked, this,
                [this, requestId] { reject(requestId); });
        connect(approveButton, &QAbstractButton::clicked, this,
                [this, requestId] { approve(requestId); });
        row->addWidget(rejectButton);
        row->addWidget(approveButton);
        // The first card goes in at 0, the second at 1, each pushing the stretch one place further
        // down.
        cards_->insertWidget(at++, card);
    }
    // Exactly one of the two is visible, and it gets the whole space under the bar.
    scroll_->setVisible(!requests_.isEmpty());
    empty_->setVisible(requests_.isEmpty());
}

}  // namespace zelvora::groups
