/*
 * Builds the two link-mic sheets: one where the host answers requests and ends links, and one
 * where a viewer asks, waits, answers an invitation or leaves. Neither keeps link state of its
 * own. A click calls the manager, the manager changes its state and emits a signal, and the panel
 * rebuilds its contents from what the manager now holds. As a rebuild often runs inside the click
 * of a button it replaces, old widgets are detached at once but freed later, and keyboard focus is
 * carried over to the new controls.
 */
#include "meetings/link_mic_panels.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "meetings/meeting_spinner.h"
#include "ui/accessibility.h"
#include "ui/widgets/avatar_view.h"
#include "ui/widgets/elided_label.h"

namespace zelvora::meetings {
namespace {

const QColor kLinkMicCard(0x1F, 0x1F, 0x2B);
const QString kLinkMicGreen = QStringLiteral("#22C55E");
const QString kLinkMicRed = QStringLiteral("#EF4444");
const QString kLinkMicBlue = QStringLiteral("#3B82F6");

// The placeholder is chosen at display time only; the manager keeps the empty name.
QString linkMicDisplayName(const QString& name) {
    return name.isEmpty() ? QStringLiteral("用户") : name;
}

// The padding argument covers left and right only; top and bottom stay at 8px.
QString linkMicButtonStyle(const QString& fill, int radius, int padding = 16) {
    return QStringLiteral(
               "QPushButton{background:%1;color:white;border:none;border-radius:%2px;"
               "padding:8px %3px;font-size:14px;}"
               "QPushButton:focus{outline:none;border:2px solid white;}")
        .arg(fill)
        .arg(radius)
        .arg(padding);
}

QLabel* linkMicLabel(const QString& text, const QString& style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Names chosen by other users can end up in these texts. Plain text shows any markup in them
    // as typed instead of rendering it.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style);
    return label;
}

// The rectangle reaches below the widget by exactly the corner radius. For a panel 300 high it is
// 316 high, so the lower curves begin at 300 and are clipped away, leaving a straight bottom edge.
void paintLinkMicCard(QWidget* w) {
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kLinkMicCard);
    // Rounded at the top; the bottom runs into the window's edge.
    const QRectF r = QRectF(w->rect()).adjusted(0, 0, 0, 16);
    p.drawRoundedRect(r, 16, 16);
}

// A minimum height set on the panel counts in the hint too: a layout asking for 180 with a minimum
// of 300 gives 300, while one asking for 420 keeps 420.
QSize linkMicPanelHint(const QWidget* panel, QSize layoutHint) {
    return {layoutHint.width(), std::max(layoutHint.height(), panel->minimumHeight())};
}

QWidget* linkMicDot(QWidget* parent) {
    auto* dot = new QWidget(parent);
    dot->setFixedSize(8, 8);
    // A radius of half the fixed size turns the square into a circle.
    dot->setStyleSheet(QStringLiteral("background:%1;border-radius:4px;").arg(kLinkMicGreen));
    return dot;
}

}  // namespace

// --- LinkMicButton ---------------------------------------------------------------

LinkMicButton::LinkMicButton(const QString& text, const QString& style, QWidget* parent)
    : QPushButton(text, parent) {
    setStyleSheet(style);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // In a dialog, an auto-default button can be pressed by Enter while the focus is elsewhere.
    // With that off, QPushButton no longer clicks on Enter by itself, so keyPressEvent() does it.
    setAutoDefault(false);
}

void LinkMicButton::keyPressEvent(QKeyEvent* event) {
    if (ui::isEnterKey(event)) {
        // Key repeats are swallowed, not passed on. A click can rebuild the panel and focus the
        // next control, so a held Enter would otherwise ask for a link and then press the cancel
        // button that took the place of the first.
        if (!event->isAutoRepeat()) click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

// --- LinkMicHostPanel --------------------------------------------------------------

LinkMicHostPanel::LinkMicHostPanel(LinkMicManager& manager, QWidget* parent)
    : QWidget(parent), manager_(&manager) {
    setObjectName(QStringLiteral("LinkMicHostPanel"));
    setAccessibleName(QStringLiteral("连麦管理"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(12);
    auto* handle = new QWidget(this);
    handle->setFixedSize(36, 4);
    handle->setStyleSheet(QStringLiteral("background:rgba(255,255,255,0.3);border-radius:2px;"));
    column->addWidget(handle, 0, Qt::AlignHCenter);
    column->addWidget(linkMicLabel(QStringLiteral("连麦管理"),
                                   QStringLiteral("color:white;font-size:17px;font-weight:600;"),
                                   this));
    auto* scroll = new QScrollArea(this);
    // Lets the rows take the viewport's width and grow in height with their content, so only
    // vertical scrolling is needed.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The card shows through the list.
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QWidget#qt_scrollarea_viewport, QWidget#LinkMicRows"
                       "{background:transparent;}"));
    scroll->viewport()->setAutoFillBackground(false);
    rows_ = new QWidget(scroll);
    rows_->setObjectName(QStringLiteral("LinkMicRows"));
    rows_->setAutoFillBackground(false);
    list_ = new QVBoxLayout(rows_);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(8);
    scroll->setWidget(rows_);
    column->addWidget(scroll, 1);
    // Both lists share one rebuild. Approving a request changes both, so it runs twice in a row:
    // first with the request gone, then with the user linked.
    connect(&manager, &LinkMicManager::pendingRequestsChanged, this, &LinkMicHostPanel::rebuild);
    connect(&manager, &LinkMicManager::linkedUsersChanged, this, &LinkMicHostPanel::rebuild);
    // Signals report only later changes, so the state the manager already holds is shown by a
    // direct call.
    rebuild();
}

void LinkMicHostPanel::rebuild() {
    // A row the keyboard was on goes away: the focus moves to its successor.
    const bool hadFocus = rows_->isAncestorOf(QApplication::focusWidget());
    // Taking index 0 until nothing is left empties the layout. Spacings and the final stretch are
    // items without a widget, so only the item itself is deleted for them.
    while (QLayoutItem* item = list_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Gone at once for the eye and for lookups; freed once its events end.
            w->hide();
            w->setParent(nullptr);
            // The usual trigger is a click on a button in one of these rows, whose handler is
            // still running. Deleting it here would destroy the button and the captured id under
            // that call.
            w->deleteLater();
        }
        // takeAt() hands the item over to the caller, and deleting it does not delete the widget
        // it held.
        delete item;
    }
    if (!manager_) return;
    QWidget* firstControl = nullptr;
    const QList<LinkMicRequest>& requests = manager_->pendingRequests();
    if (requests.isEmpty()) {
        list_->addWidget(linkMicLabel(QStringLiteral("暂无连麦申请"),
                                      QStringLiteral("color:#9CA3AF;font-size:14px;"), rows_));
    } else {
        list_->addWidget(
            linkMicLabel(QStringLiteral("连麦申请 (%1)").arg(requests.size()),
                         QStringLiteral("color:#D1D5DB;font-size:14px;font-weight:600;"), rows_));
        for (const LinkMicRequest& r : requests) {
            auto* row = new QWidget(rows_);
            row->setObjectName(QStringLiteral("LinkMicRequestRow"));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 4, 0, 4);
            line->setSpacing(10);
            line->addWidget(
                new ui::PersonAvatar(linkMicDisplayName(r.userName), r.userAvatar, 36, -1, row));
            auto* name = new ui::ElidedLabel(row);
            name->setTextFormat(Qt::PlainText);
            name->setText(linkMicDisplayName(r.userName));
            name->setStyleSheet(QStringLiteral("color:white;font-size:15px;"));
            line->addWidget(name, 1);
            // The side padding is 0 because 16px on each side would use up the whole 32px width.
            // The radius of 16 makes the button round.
            auto* reject =
                new LinkMicButton(QStringLiteral("✕"), linkMicButtonStyle(kLinkMicRed, 16, 0), row);
            reject->setFixedSize(32, 32);
            // The object name is the key by which rejectButton() finds it, for example "reject:42"
            // for user 42. The prefix keeps it apart from the approve button of the same user.
            reject->setObjectName(QStringLiteral("reject:") + r.userId);
            // The visible text is only a symbol, so the spoken name says what is refused and to
            // whom.
            reject->setAccessibleName(QStringLiteral("拒绝") + linkMicDisplayName(r.userName) +
                                      QStringLiteral("的连麦申请"));
            auto* approve = new LinkMicButton(QStringLiteral("✓"),
                                              linkMicButtonStyle(kLinkMicGreen, 16, 0), row);
            approve->setFixedSize(32, 32);
            approve->setObjectName(QStringLiteral("approve:") + r.userId);
            approve->setAccessibleName(QStringLiteral("同意") + linkMicDisplayName(r.userName) +
                                       QStringLiteral("的连麦申请"));
            // Copied by value because the record `r` refers to is gone once the manager replaces
            // its list, which happens during the very call that uses the id.
            const QString id = r.userId;
            // A QPointer turns null when the manager is destroyed, so a click that comes
            // afterwards does nothing.
            QPointer<LinkMicManager> manager = manager_;
            connect(reject, &QPushButton::clicked, this, [manager, id] {
                if (manager) manager->rejectRequest(id);
            });
            connect(approve, &QPushButton::clicked, this, [manager, id] {
                if (manager) manager->approveRequest(id);
            });
            line->addWidget(reject);
            line->addWidget(approve);
            list_->addWidget(row);
            // Reject is the leftmost button of its row, so the focus goes to the first control in
            // reading order. The linked users below supply it only when there are no requests.
            if (!firstControl) firstControl = reject;
        }
    }
    const QList<LinkMicUser>& linked = manager_->linkedUsers();
    if (!linked.isEmpty()) {
        list_->addSpacing(8);
        list_->addWidget(linkMicLabel(
            QStringLiteral("连麦中 (%1)").arg(linked.size()),
            QStringLiteral("color:%1;font-size:14px;font-weight:600;").arg(kLinkMicGreen), rows_));
        for (const LinkMicUser& u : linked) {
            auto* row = new QWidget(rows_);
            row->setObjectName(QStringLiteral("LinkMicUserRow"));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 4, 0, 4);
            line->setSpacing(10);
            line->addWidget(linkMicDot(row));
            auto* name = new ui::ElidedLabel(row);
            name->setTextFormat(Qt::PlainText);
            name->setText(linkMicDisplayName(u.userName));
            name->setStyleSheet(QStringLiteral("color:white;font-size:15px;"));
            line->addWidget(name, 1);
            // Both rules have the same selector, so the later one wins: the padding becomes 4px
            // 12px instead of 8px 12px, and the rest of the style stays.
            auto* end = new LinkMicButton(QStringLiteral("结束"),
                                          linkMicButtonStyle(kLinkMicRed, 12, 12) +
                                              QStringLiteral("QPushButton{padding:4px 12px;}"),
                                          row);
            end->setObjectName(QStringLiteral("end:") + u.userId);
            end->setAccessibleName(QStringLiteral("结束") + linkMicDisplayName(u.userName) +
                                   QStringLiteral("的连麦"));
            const QString id = u.userId;
            QPointer<LinkMicManager> manager = manager_;
            connect(end, &QPushButton::clicked, this, [manager, id] {
                if (manager) manager->endLinkMic(id);
            });
            line->addWidget(end);
            list_->addWidget(row);
            if (!firstControl) firstControl = end;
        }
    }
    // The rows widget fills the viewport even with few rows; the stretch takes the spare height
    // and keeps them at the top.
    list_->addStretch(1);
    // This comes last because the new controls must exist first. If the only request was just
    // rejected and nobody is linked, there is no control left, and the panel itself takes the
    // focus so that the keyboard stays inside it.
    if (hadFocus) {
        if (firstControl)
            firstControl->setFocus(Qt::OtherFocusReason);
        else
            setFocus(Qt::OtherFocusReason);
    }
}

// Returns null when the user has no pending request. The search goes through nested children, as
// the buttons sit inside row widgets, and the result is good only until the next rebuild.
QPushButton* LinkMicHostPanel::approveButton(const QString& userId) const {
    return rows_->findChild<QPushButton*>(QStringLiteral("approve:") + userId);
}

QPushButton* LinkMicHostPanel::rejectButton(const QString& userId) const {
    return rows_->findChild<QPushButton*>(QStringLiteral("reject:") + userId);
}

QPushButton* LinkMicHostPanel::endButton(const QString& userId) const {
    return rows_->findChild<QPushButton*>(QStringLiteral("end:") + userId);
}

QSize LinkMicHostPanel::sizeHint() const {
    return linkMicPanelHint(this, QWidget::sizeHint());
}

void LinkMicHostPanel::paintEvent(QPaintEvent*) {
    paintLinkMicCard(this);
}

// --- LinkMicAudiencePanel ------------------------------------------------------------

LinkMicAudiencePanel::LinkMicAudiencePanel(LinkMicManager& manager, QWidget* parent)
    : QWidget(parent), manager_(&manager) {
    setObjectName(QStringLiteral("LinkMicAudiencePanel"));
    setAccessibleName(QStringLiteral("连麦"));
    setFocusPolicy(Qt::NoFocus);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(20, 16, 20, 24);
    auto* handle = new QWidget(this);
    handle->setFixedSize(36, 4);
    handle->setStyleSheet(QStringLiteral("background:rgba(255,255,255,0.3);border-radius:2px;"));
    column_->addWidget(handle, 0, Qt::AlignHCenter);
    // Two stretches with nothing between them yet: the layout is handle, stretch, stretch, and
    // rebuild() puts the body between the last two so that it is centred vertically.
    column_->addStretch(1);
    column_->addStretch(1);
    connect(&manager, &LinkMicManager::myStatusChanged, this, &LinkMicAudiencePanel::rebuild);
    // Accepting or declining emits both signals, so the body is built twice. The first pass still
    // sees the invited status with no invitation, and the second shows the final state.
    connect(&manager, &LinkMicManager::inviteChanged, this, &LinkMicAudiencePanel::rebuild);
    rebuild();
}

void LinkMicAudiencePanel::rebuild() {
    // Read before the old body is hidden, since hiding a focused widget moves the focus away. It
    // is false on the first build, so creating the panel takes no focus from elsewhere.
    const bool hadFocus = body_ && body_->isAncestorOf(QApplication::focusWidget());
    if (body_) {
        column_->removeWidget(body_);
        body_->hide();
        body_->setParent(nullptr);
        body_->deleteLater();
        // Without a manager the function returns with no body, a state that button() and
        // bodyText() check for.
        body_ = nullptr;
    }
    if (!manager_) return;
    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("LinkMicAudienceBody"));
    auto* col = new QVBoxLayout(body_);
    col->setSpacing(16);
    col->setAlignment(Qt::AlignHCenter);
    auto centred = [col](QWidget* w) { col->addWidget(w, 0, Qt::AlignHCenter); };
    QPointer<LinkMicManager> manager = manager_;
    QWidget* first = nullptr;
    switch (manager_->myStatus()) {
        case MyLinkMicStatus::none: {
            auto* ask = new LinkMicButton(QStringLiteral("🎙 申请连麦"),
                                          linkMicButtonStyle(kLinkMicBlue, 18, 28), body_);
            ask->setAccessibleName(QStringLiteral("申请连麦"));
            // The object name leaves out the symbol shown in the caption, so button() finds it by
            // the words alone. For the other buttons in this panel, name and caption are the same.
            ask->setObjectName(QStringLiteral("申请连麦"));
            connect(ask, &QPushButton::clicked, this, [manager] {
                if (manager) manager->requestLinkMic();
            });
            centred(ask);
            first = ask;
            break;
        }
        case MyLinkMicStatus::requesting: {
            auto* spinner = new MeetingSpinner(QColor(kLinkMicBlue), body_, 28);
            ui::setDecorative(spinner);
            centred(spinner);
            centred(linkMicLabel(QStringLiteral("等待主播同意..."),
                                 QStringLiteral("color:#D1D5DB;font-size:15px;"), body_));
            auto* cancel = new LinkMicButton(
                QStringLiteral("取消申请"),
                linkMicButtonStyle(QStringLiteral("rgba(255,255,255,0.15)"), 18), body_);
            cancel->setObjectName(QStringLiteral("取消申请"));
            // Cancelling changes only the local status, and the body returns to the ask button
            // through myStatusChanged.
            connect(cancel, &QPushButton::clicked, this, [manager] {
                if (manager) manager->cancelLinkMicRequest();
            });
            centred(cancel);
            first = cancel;
            break;
        }
        case MyLinkMicStatus::invited: {
            centred(linkMicLabel(QStringLiteral("🎙"), QStringLiteral("font-size:32px;"), body_));
            // The invitation can be missing even in this state: acceptInvite() and declineInvite()
            // clear it first, and that signal rebuilds the panel while the status is still
            // invited. The general word for a host then stands in, as it does for an empty name.
            const std::optional<LinkMicUser>& invite = manager_->invite();
            const QString host =
                invite && !invite->userName.isEmpty() ? invite->userName : QStringLiteral("主播");
            auto* line = linkMicLabel(host + QStringLiteral(" 邀请你连麦"),
                                      QStringLiteral("color:white;font-size:16px;"), body_);
            line->setObjectName(QStringLiteral("LinkMicInviteLine"));
            centred(line);
            // Created without a parent; addLayout() below hands it to the column. The buttons
            // already belong to the body, so they go away with it.
            auto* buttons = new QHBoxLayout;
            buttons->setSpacing(16);
            auto* decline = new LinkMicButton(
                QStringLiteral("拒绝"),
                linkMicButtonStyle(QStringLiteral("rgba(255,255,255,0.15)"), 18), body_);
            decline->setObjectName(QStringLiteral("拒绝"));
            auto* accept = new LinkMicButton(QStringLiteral("接受"),
                                             linkMicButtonStyle(kLinkMicGreen, 18), body_);
            accept->setObjectName(QStringLiteral("接受"));
            connect(decline, &QPushButton::clicked, this, [manager] {
                if (manager) manager->declineInvite();
            });
            connect(accept, &QPushButton::clicked, this, [manager] {
                if (manager) manager->acceptInvite();
            });
            buttons->addWidget(decline);
            buttons->addWidget(accept);
            col->addLayout(buttons);
            // The focus goes to accept although decline comes first in the row.
            first = accept;
            break;
        }
        case MyLinkMicStatus::linked: {
            auto* state = new QHBoxLayout;
            state->setSpacing(8);
            state->addStretch(1);
            state->addWidget(linkMicDot(body_));
            state->addWidget(linkMicLabel(
                QStringLiteral("连麦中"),
                QStringLiteral("color:%1;font-size:16px;font-weight:600;").arg(kLinkMicGreen),
                body_));
            state->addStretch(1);
            col->addLayout(state);
            auto* end = new LinkMicButton(QStringLiteral("结束连麦"),
                                          linkMicButtonStyle(kLinkMicRed, 18), body_);
            end->setObjectName(QStringLiteral("结束连麦"));
            connect(end, &QPushButton::clicked, this, [manager] {
                // Called without an argument, which means the user's own link.
                if (manager) manager->endLinkMic();
            });
            centred(end);
            first = end;
            break;
        }
    }
    // Index 2 lies between the two stretches. The old body was removed first, so the layout is
    // back to its three starting items and the index holds on every rebuild.
    column_->insertWidget(2, body_);
    // A child created under a parent already on screen starts hidden, so it is shown here before
    // it may receive the focus.
    body_->show();
    if (hadFocus && first) first->setFocus(Qt::OtherFocusReason);
}

// The argument is matched against object names, not captions. The result is null when the current
// status does not offer that button.
QPushButton* LinkMicAudiencePanel::button(const QString& text) const {
    return body_ ? body_->findChild<QPushButton*>(text) : nullptr;
}

// Labels come before buttons whatever their place on screen; in the linked state the result is
// "连麦中|结束连麦".
QString LinkMicAudiencePanel::bodyText() const {
    QStringList texts;
    if (!body_) return {};
    for (const QLabel* l : body_->findChildren<QLabel*>()) texts.append(l->text());
    for (const QPushButton* b : body_->findChildren<QPushButton*>()) texts.append(b->text());
    return texts.join(QLatin1Char('|'));
}

QSize LinkMicAudiencePanel::sizeHint() const {
    return linkMicPanelHint(this, QWidget::sizeHint());
}

void LinkMicAudiencePanel::paintEvent(QPaintEvent*) {
    paintLinkMicCard(this);
}

}  // namespace zelvora::meetings
