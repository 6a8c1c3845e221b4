/*
 * Gives the user pages their shared ways to read ids from JSON, leave the screen, open a chat and
 * build common widgets. Closing and chat opening both ask pushedAboveHome() first: a page that is
 * a route of its own on a wide window is handled through the Navigator, the others go to
 * closePage() or presentAdaptive(). None of the functions keeps state between calls, so the
 * window's layout at the moment of the call decides the path.
 */
#include "contacts/user_page_support.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

#include "contacts/contact_widgets.h"
#include "sync/sync_service.h"
#include "ui/accessibility.h"
#include "ui/chat_page_factory.h"
#include "ui/navigator.h"
#include "ui/presentation.h"
#include "ui/tokens.h"

namespace zelvora::contacts {

// toInteger() keeps integer ids exact above 2^53, where a double would round them. Bool, null,
// object and missing values end as an empty string, which callers read as "no id".
QString jsonText(const QJsonValue& value) {
    if (value.isString()) return value.toString();
    if (value.isDouble()) return QString::number(value.toInteger());
    return {};
}

QString signedInUserId(const sync::SyncService* sync) {
    if (!sync) return {};
    const std::optional<QJsonObject> user = sync->currentUser();
    if (!user) return {};
    QString id = jsonText(user->value(QStringLiteral("id")));
    if (id.isEmpty()) id = jsonText(user->value(QStringLiteral("userId")));
    return id;
}

namespace {
// A wide window whose page has no detail pane above it: pushed over the home layout.
bool pushedAboveHome(QWidget* page) {
    return deviceClassOf(page) != ui::LayoutMode::mobile && !detailPaneStackOf(page);
}
void popOwnRoute(QWidget* page) {
    Navigator* nav = Navigator::of(page->parentWidget());
    if (!nav) return;
    // Searches from the top down and leaves out index 0, so the bottom route stays. With depth 4
    // and the page at 2, the loop looks at 3, then 2; popUntil() removes 3 and pop() removes 2. A
    // page that is not in the stack changes nothing.
    for (int i = nav->depth() - 1; i > 0; --i) {
        if (nav->pageAt(i) != page) continue;
        // Pops what lies above it too (a page it opened).
        nav->popUntil([page](int, QWidget* top) { return top == page; });
        if (nav->top() == page) nav->pop();
        return;
    }
}
}  // namespace

void closeUserPage(QWidget* page) {
    if (pushedAboveHome(page)) {
        popOwnRoute(page);
        return;
    }
    closePage(page);
}

void openChatFromUserPage(QWidget* page, const QJsonObject& conversation) {
    ui::ChatRouteArgs args;
    args.conversation = conversation;
    if (pushedAboveHome(page)) {
        // With the home layout below, everything above it goes (the viewer
        // the code was read in too), so the chat is not hidden under them.
        if (activeDetailPaneStack()) {
            if (Navigator* nav = Navigator::of(page->parentWidget()))
                nav->popUntil([](int index, QWidget*) { return index == 0; });
        } else {
            popOwnRoute(page);
        }
        // The pops above can take `page` itself, so this branch uses only `args` from here on,
        // which was filled before them.
        ui::openChatFromService(std::move(args));
        return;
    }
    // pushedAboveHome() was false to get here, so a window that is not mobile has a detail pane
    // around the page.
    args.inDetailPane = deviceClassOf(page) != ui::LayoutMode::mobile;
    presentAdaptive(page, ui::createChatPage(args));
}

QWidget* centredBusyPane(QWidget* parent) {
    auto* pane = new QWidget(parent);
    auto* row = new QHBoxLayout(pane);
    row->addWidget(new BusyIndicator(pane), 0, Qt::AlignCenter);
    return pane;
}

QScrollArea* userPageScroll(QWidget* parent, QVBoxLayout*& column) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The scroll area takes ownership of `body`, so the column handed back is valid only as long
    // as the scroll area lives.
    scroll->setWidget(body);
    return scroll;
}

void centreOverWindow(QDialog* dialog) {
    dialog->setMinimumWidth(int(scaledWidth(360)));
    QWidget* window = dialog->parentWidget();
    if (!window) return;
    // The size must be settled before the move, because the centre is taken from it. A 360 by 200
    // dialog has its centre at (179, 99), so over a window centred at (500, 400) it goes to (321,
    // 301).
    dialog->adjustSize();
    dialog->move(window->geometry().center() - dialog->rect().center());
}

OverlayIconButton::OverlayIconButton(Kind kind, bool round, const QString& label, QWidget* parent)
    : QAbstractButton(parent), kind_(kind), round_(round) {
    setAccessibleName(label);
    setToolTip(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(sizeHint());
}

QSize OverlayIconButton::sizeHint() const {
    const int side = int(std::lround(scaledSquare(round_ ? 40 : 36)));
    return QSize(side, side);
}

void OverlayIconButton::keyPressEvent(QKeyEvent* e) {
    // Auto-repeats are swallowed too, so holding Enter clicks once.
    if (ui::isEnterKey(e)) {
        if (!e->isAutoRepeat()) click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void OverlayIconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset of 1 leaves room for the outer half of the 2 wide focus ring, which would
    // otherwise be clipped.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(hasFocus() ? QPen(Qt::white, 2) : Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, isDown() ? 110 : 77));
    if (round_) {
        p.drawEllipse(box);
    } else {
        p.drawRoundedRect(box, AppRadius::r12(), AppRadius::r12());
    }
    const QPointF c = box.center();
    // Icon sizes follow the box: a side of 40 gives a box of 38, so s is 8.36 and the stroke 2.28.
    // The 1.5 minimum keeps the stroke visible on small buttons.
    const double s = box.width() * 0.22;
    p.setPen(QPen(Qt::white, std::max(1.5, box.width() * 0.06), Qt::SolidLine, Qt::RoundCap,
                  Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (kind_ == Kind::back) {
        QPainterPath chevron;
        chevron.moveTo(c.x() + s * 0.4, c.y() - s);
        chevron.lineTo(c.x() - s * 0.6, c.y());
        chevron.lineTo(c.x() + s * 0.4, c.y() + s);
        p.drawPath(chevron);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        const double dot = box.width() * 0.05;
        // The three dots sit at -0.9s, 0 and +0.9s from the centre.
        for (int i = -1; i <= 1; ++i) p.drawEllipse(QPointF(c.x() + i * s * 0.9, c.y()), dot, dot);
    }
}

}  // namespace zelvora::contacts
