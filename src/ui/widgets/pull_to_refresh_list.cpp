/*
 * Wraps a scroll area and turns pulls past its ends into requests for a refresh or for more rows.
 * An event filter gathers wheel and drag distance into pull or pullUp, which set the controller's
 * header or footer state; letting go sends the request. The controller's state signals then drive
 * what is seen: the header's offset, the footer strip and the timer that keeps spinners moving.
 * The header is painted by this widget in the gap that opens when the content is moved down, while
 * the footer is a child widget. Geometry is set in layoutChildren from the offset and the footer
 * flag.
 */
#include "ui/widgets/pull_to_refresh_list.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <QtMath>
#include <cmath>

#include "ui/painters/stroke_glyph.h"
#include "ui/tokens.h"

namespace zelvora::ui {
namespace {

using Header = RefreshController::HeaderState;
using Footer = RefreshController::FooterState;

const QColor kRefreshGrey{0x99, 0x97, 0xA5};
const QColor kRefreshText{0x5F, 0x68, 0x6F};
// The pulled distance moves the list by this share (the list resists).
constexpr double kPullResistance = 0.5;
// A wheel gesture ends when no wheel event came for this long.
constexpr int kWheelIdleMs = 160;

// Runs from 0 to just under 1 once a second, so 1250 ms on the clock gives 0.25. The clock is
// shared, which keeps the header and footer spinners in step.
double refreshPhase() {
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    return double(clock.elapsed() % 1000) / 1000.0;
}

void paintRefreshGlyph(QPainter& p, const QRectF& box, Header state, double phase) {
    QPainterPath path;
    switch (state) {
        case Header::idle:
        case Header::releaseToRefresh: {
            path.moveTo(12, 4);
            path.lineTo(12, 20);
            path.moveTo(6, 14);
            path.lineTo(12, 20);
            path.lineTo(18, 14);
            p.save();
            // The release arrow is the pull arrow turned half round about the box's centre. The
            // save and restore keep that turn away from the text drawn afterwards.
            if (state == Header::releaseToRefresh) {
                p.translate(box.center());
                p.rotate(180);
                p.translate(-box.center());
            }
            strokeGridPath(p, box, path, kRefreshGrey, 2.0);
            p.restore();
            return;
        }
        case Header::refreshing:
            paintActivityIndicator(p, box.center(), box.width() / 2, phase, kRefreshGrey);
            return;
        case Header::completed:
            path.moveTo(5, 12.5);
            path.lineTo(10, 17.5);
            path.lineTo(19, 7);
            strokeGridPath(p, box, path, kRefreshGrey, 2.0);
            return;
        case Header::failed:
            path.moveTo(7, 7);
            path.lineTo(17, 17);
            path.moveTo(17, 7);
            path.lineTo(7, 17);
            strokeGridPath(p, box, path, kRefreshGrey, 2.0);
            return;
    }
}

}  // namespace

// The strip below the list: what loading more is doing, and the retry.
class RefreshFooter : public QWidget {
public:
    explicit RefreshFooter(PullToRefreshList* list) : QWidget(list), list_(list) {
        setObjectName(QStringLiteral("refreshFooter"));
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = rect();
        // While loading, the spinner replaces the text and the focus ring.
        if (list_->controller()->footerState() == Footer::loading) {
            paintActivityIndicator(p, box.center(), scaledWidth(9), refreshPhase(), kRefreshGrey);
            return;
        }
        p.setFont(textStyle24().font());
        p.setPen(kRefreshText);
        p.drawText(box, Qt::AlignCenter, list_->footerText());
        if (hasFocus()) {
            p.setPen(QPen(QColor(0x02, 0x72, 0xFC), 2));
            p.drawRoundedRect(box.adjusted(2, 2, -2, -2), 6, 6);
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // As with a button, the press counts only if it is let go inside the strip.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) retry();
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) {
            retry();
            return;
        }
        QWidget::keyPressEvent(e);
    }

private:
    void retry() {
        // The strip is also visible in other states, where a click or key must not send a request.
        if (list_->controller()->footerState() == Footer::failed)
            list_->controller()->requestLoadMore();
    }
    PullToRefreshList* list_;
};

QString refreshHeaderText(RefreshController::HeaderState state) {
    switch (state) {
        case Header::idle:
            return QStringLiteral("下拉刷新");
        case Header::releaseToRefresh:
            return QStringLiteral("释放刷新");
        case Header::refreshing:
            return QStringLiteral("加载中...");
        case Header::completed:
            return QStringLiteral("刷新完成");
        case Header::failed:
            return QStringLiteral("Refresh failed");
    }
    return {};
}

void paintActivityIndicator(QPainter& p, const QPointF& centre, double radius, double phase,
                            const QColor& colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(centre);
    // The lead is the brightest of twelve spokes: phase 0.25 gives spoke 3.
    const int lead = int(std::floor(phase * 12)) % 12;
    for (int i = 0; i < 12; ++i) {
        // Counts how many steps ago the lead passed this spoke; adding 12 keeps it from going
        // negative. With lead 3, spoke 3 has age 0 and full opacity, while spoke 4 has age 11 and
        // 1 - 11 / 14, about 0.21. The tail therefore never fades out fully.
        const int age = (lead - i + 12) % 12;
        QColor c = colour;
        c.setAlphaF(float(1.0 - age / 14.0));
        QPen pen(c, std::max(1.5, radius * 0.2), Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        // The 90 degrees taken off put spoke 0 at the top; as y grows downwards, later spokes
        // follow clockwise.
        const double a = qDegreesToRadians(i * 30.0 - 90.0);
        p.drawLine(QPointF(std::cos(a) * radius * 0.5, std::sin(a) * radius * 0.5),
                   QPointF(std::cos(a) * radius, std::sin(a) * radius));
    }
    p.restore();
}

void paintRefreshHeader(QPainter& p, const QRectF& box, RefreshController::HeaderState state,
                        double phase) {
    const QFont font = textStyle24().font();
    p.setFont(font);
    const QString text = refreshHeaderText(state);
    const double textWidth = QFontMetricsF(font).horizontalAdvance(text);
    const double icon = scaledWidth(18);
    const double gap = scaledWidth(8);
    // Icon, gap and text are centred as one group, so the icon moves when the text of another
    // state is longer or shorter.
    const double left = box.center().x() - (icon + gap + textWidth) / 2;
    paintRefreshGlyph(p, QRectF(left, box.center().y() - icon / 2, icon, icon), state, phase);
    p.setPen(kRefreshText);
    // The 2 extra units keep a rounded text width from cutting the last character.
    p.drawText(QRectF(left + icon + gap, box.top(), textWidth + 2, box.height()),
               Qt::AlignLeft | Qt::AlignVCenter, text);
}

PullToRefreshList::PullToRefreshList(QAbstractScrollArea* content, RefreshController* controller,
                                     QWidget* parent)
    : QWidget(parent),
      content_(content),
      controller_(controller ? controller : new RefreshController(this)) {
    setObjectName(QStringLiteral("pullToRefreshList"));
    setFocusPolicy(Qt::NoFocus);
    content_->setParent(this);
    // Both are watched because a scroll area gets wheel and mouse events on its viewport but keys
    // on itself.
    content_->viewport()->installEventFilter(this);
    content_->installEventFilter(this);
    footer_ = new RefreshFooter(this);
    footer_->hide();

    settle_ = new QVariantAnimation(this);
    settle_->setDuration(200);
    settle_->setEasingCurve(QEasingCurve::OutCubic);
    connect(settle_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setOffset(v.toDouble()); });
    settledTimer_ = new QTimer(this);
    settledTimer_->setSingleShot(true);
    settledTimer_->setInterval(RefreshController::kCompletedMs);
    connect(settledTimer_, &QTimer::timeout, this, [this] {
        const Header s = controller_->headerState();
        // A new refresh may have begun while the result was showing; then the header must stay
        // out.
        if (s != Header::completed && s != Header::failed) return;
        // The closing animation starts before the state turns idle, so onHeaderState finds one
        // already heading for 0 and does not start another.
        animateOffset(0);
        controller_->setHeaderState(Header::idle);
    });
    spin_ = new QTimer(this);
    spin_->setInterval(33);
    // A tick only repaints; the spinner's position comes from the clock, so a late tick does not
    // slow it down.
    connect(spin_, &QTimer::timeout, this, [this] {
        update();
        footer_->update();
    });
    wheelIdle_ = new QTimer(this);
    wheelIdle_->setSingleShot(true);
    wheelIdle_->setInterval(kWheelIdleMs);
    // A wheel has no release event, so a pause stands in for one. Each wheel step that pulls
    // restarts the wait, and the sum is cleared so that the next gesture starts from 0.
    connect(wheelIdle_, &QTimer::timeout, this, [this] {
        if (wheelPull_ > 0) {
            wheelPull_ = 0;
            release();
        }
        if (wheelPullUp_ > 0) {
            wheelPullUp_ = 0;
            releaseUp();
        }
    });

    connect(controller_, &RefreshController::headerStateChanged, this,
            &PullToRefreshList::onHeaderState);
    connect(controller_, &RefreshController::footerStateChanged, this,
            &PullToRefreshList::onFooterState);
    QScrollBar* bar = content_->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this](int value) {
        // Scrolling down to the end loads the next page; a value pulled back
        // by a shrinking range (the footer going) is no request.
        const bool down = value > lastValue_;
        // Kept up to date on each change, in both directions, so that the next comparison is with
        // the previous position.
        lastValue_ = value;
        if (loadMoreEnabled_ && down && atEnd() && controller_->footerState() == Footer::idle)
            controller_->requestLoadMore();
        updateFooter();
    });
    // Rows added or removed can move the end without the value changing, and the "no more" strip
    // depends on being at the end.
    connect(bar, &QScrollBar::rangeChanged, this, [this](int, int) { updateFooter(); });
}

double PullToRefreshList::triggerDistance() {
    return scaledHeight(60);
}

double PullToRefreshList::footerHeight() {
    return scaledHeight(55);
}

void PullToRefreshList::setLoadMoreEnabled(bool on) {
    loadMoreEnabled_ = on;
    // A pull under way is dropped, so it cannot bring the footer back once loading more is enabled
    // again.
    if (!on) footerPull_ = 0;
    updateFooter();
}

void PullToRefreshList::setFooterTexts(const QString& idle, const QString& releaseToLoad,
                                       const QString& failed, const QString& noMore) {
    footerIdle_ = idle;
    footerRelease_ = releaseToLoad;
    footerFailed_ = failed;
    footerNoMore_ = noMore;
    updateFooter();
}

QString PullToRefreshList::footerText() const {
    switch (controller_->footerState()) {
        case Footer::idle:
            return footerIdle_;
        case Footer::releaseToLoad:
            return footerRelease_;
        case Footer::loading:
            return QStringLiteral("加载中...");
        case Footer::failed:
            return footerFailed_;
        case Footer::noMore:
            return footerNoMore_;
    }
    return {};
}

bool PullToRefreshList::atTop() const {
    const QScrollBar* bar = content_->verticalScrollBar();
    // Content that fits without scrolling has equal minimum and maximum, so it is at the top and
    // at the end at once and can be pulled both ways.
    return bar->value() <= bar->minimum();
}

bool PullToRefreshList::atEnd() const {
    const QScrollBar* bar = content_->verticalScrollBar();
    return bar->value() >= bar->maximum();
}

void PullToRefreshList::onHeaderState(Header s) {
    // The spin timer serves header and footer together, so one side stops it only when the other
    // has no spinner running.
    if (s == Header::refreshing) {
        spin_->start();
        animateOffset(triggerDistance());
    } else if (controller_->footerState() != Footer::loading) {
        spin_->stop();
    }
    if (s == Header::completed || s == Header::failed) {
        // A result that comes while the header is less than fully out sets the full distance at
        // once, so its text has room.
        if (offset_ < triggerDistance()) setOffset(triggerDistance());
        // Starting the timer again restarts its count, so each result gets its full showing time.
        settledTimer_->start();
    }
    // Back to idle while settling open (a refresh ended before the header
    // was fully out) closes it too.
    const bool opening =
        settle_->state() == QAbstractAnimation::Running && settle_->endValue().toDouble() > 0;
    // A stopped animation has state 0, so this closes the header when nothing moves it or when it
    // is still opening. One that is already closing is left to finish.
    if (s == Header::idle && offset_ > 0 && (!settle_->state() || opening)) animateOffset(0);
    setAccessibleDescription(refreshHeaderText(s));
    update();
}

void PullToRefreshList::onFooterState(Footer s) {
    if (s == Footer::loading)
        spin_->start();
    else if (controller_->headerState() != Header::refreshing)
        spin_->stop();
    // Only a failed footer has something to do on Enter or Space, so only then can it take the
    // focus.
    footer_->setFocusPolicy(s == Footer::failed ? Qt::StrongFocus : Qt::NoFocus);
    updateFooter();
}

void PullToRefreshList::updateFooter() {
    const Footer s = controller_->footerState();
    // An idle footer has no strip of its own accord; it appears only while a pull is under way.
    bool show = footerPull_ > 0 || s == Footer::loading || s == Footer::failed ||
                s == Footer::releaseToLoad;
    // "No more" sits below the last row: shown once the list is at its end.
    if (s == Footer::noMore) show = footerShown_ || atEnd();
    show = show && loadMoreEnabled_;
    footer_->setAccessibleName(footerText());
    if (show != footerShown_) {
        // Has to be read before the layout changes. The strip makes the list shorter and its
        // maximum larger, so a list that was at the end is scrolled to the new end below.
        const bool keepEnd = show && atEnd();
        // Set before the layout, which reads it. Resizing the content can change the scroll range
        // and call this method again; that inner call then finds nothing to switch.
        footerShown_ = show;
        footer_->setVisible(show);
        layoutChildren();
        if (keepEnd)
            content_->verticalScrollBar()->setValue(content_->verticalScrollBar()->maximum());
    }
    footer_->update();
}

void PullToRefreshList::setOffset(double value) {
    // Negative values count as 0, so the content never moves above its resting place.
    offset_ = std::max(0.0, value);
    layoutChildren();
    update();
}

void PullToRefreshList::animateOffset(double to) {
    // The running animation is stopped first, as it would go on writing its own offsets. A hidden
    // list jumps straight to the end value.
    settle_->stop();
    if (!isVisible()) {
        setOffset(to);
        return;
    }
    settle_->setStartValue(offset_);
    settle_->setEndValue(to);
    settle_->start();
}

void PullToRefreshList::pull(double distance) {
    if (!refreshEnabled_) return;
    const Header s = controller_->headerState();
    // While a refresh runs or its result shows, the offset belongs to that state, and a pull must
    // not move it.
    if (s == Header::refreshing || s == Header::completed || s == Header::failed) return;
    settle_->stop();
    // Half the distance is used: at scale 1 a drag of 120 moves the list by 60, which reaches the
    // trigger. Pulling back below that returns the state to idle, so a release then sends no
    // request.
    setOffset(distance * kPullResistance);
    controller_->setHeaderState(offset_ >= triggerDistance() ? Header::releaseToRefresh
                                                             : Header::idle);
}

void PullToRefreshList::release() {
    // The offset is not touched here; onHeaderState settles it when the state becomes refreshing.
    if (controller_->headerState() == Header::releaseToRefresh) {
        controller_->requestRefresh();
        return;
    }
    if (controller_->headerState() == Header::idle) animateOffset(0);
}

// Unlike pull, this does not shift the list; the distance only decides the footer's state. At
// scale 1 the strip is 55 high, so a distance of 110 is enough to arm it. Below that a failed
// footer stays failed, which keeps its message and retry.
void PullToRefreshList::pullUp(double distance) {
    if (!loadMoreEnabled_) return;
    const Footer s = controller_->footerState();
    if (s == Footer::loading || s == Footer::noMore) return;
    footerPull_ = distance * kPullResistance;
    controller_->setFooterState(footerPull_ >= footerHeight()
                                    ? Footer::releaseToLoad
                                    : (s == Footer::failed ? s : Footer::idle));
    updateFooter();
}

void PullToRefreshList::releaseUp() {
    // Cleared first, because the state changes below can lead to updateFooter, which would still
    // take the pull as a reason to show the strip.
    footerPull_ = 0;
    if (controller_->footerState() == Footer::releaseToLoad) {
        controller_->setFooterState(Footer::idle);
        controller_->requestLoadMore();
    }
    updateFooter();
}

// Returning true keeps the event from the scroll area, so that is done only for input the pull has
// used; the rest still scrolls or clicks rows.
bool PullToRefreshList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_ && event->type() == QEvent::KeyPress) {
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_F5 && refreshEnabled_) {
            controller_->requestRefresh();
            return true;
        }
        return false;
    }
    if (watched != content_->viewport()) return false;
    switch (event->type()) {
        case QEvent::Wheel: {
            auto* wheel = static_cast<QWheelEvent*>(event);
            // One notch of a common wheel is 120, so it counts as 60 and, after the resistance,
            // moves the header by 30. Two notches reach the trigger at scale 1.
            const double dy = wheel->angleDelta().y() / 2.0;
            if (dy > 0 && atTop() && wheelPullUp_ == 0 && refreshEnabled_) {
                wheelPull_ += dy;
                pull(wheelPull_);
                wheelIdle_->start();
                return true;
            }
            // Scrolling down again first takes back the pull, and the list itself scrolls only
            // after the sum is 0. A sum of 60 less one notch gives 0, which closes the header.
            if (dy < 0 && wheelPull_ > 0) {
                wheelPull_ = std::max(0.0, wheelPull_ + dy);
                pull(wheelPull_);
                wheelIdle_->start();
                return true;
            }
            if (dy < 0 && atEnd() && wheelPull_ == 0 && loadMoreEnabled_) {
                // The delta is negative here, so subtracting it makes the sum grow. The event is
                // still passed on, as the list is not moved by this pull.
                wheelPullUp_ -= dy;
                pullUp(wheelPullUp_);
                wheelIdle_->start();
                return false;
            }
            return false;
        }
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // A drag can only begin at the top. The press is passed on, because it may turn out to
            // be a plain click on a row.
            if (mouse->button() == Qt::LeftButton && atTop() && refreshEnabled_) {
                dragging_ = true;
                dragStartY_ = mouse->position().y();
            }
            return false;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (!dragging_ || !(mouse->buttons() & Qt::LeftButton)) return false;
            const double d = mouse->position().y() - dragStartY_;
            // Upward moves belong to the content until the header is out. After that they are
            // kept, so dragging back above the start closes it: -10 counts as a pull of 0.
            if (d <= 0 && offset_ == 0) return false;
            pull(std::max(0.0, d));
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (dragging_) {
                dragging_ = false;
                // With the header still closed this was a click, and the content must see its
                // release.
                if (offset_ > 0) {
                    release();
                    return true;
                }
            }
            return false;
        default:
            return false;
    }
}

void PullToRefreshList::keyPressEvent(QKeyEvent* e) {
    // Reached when the key was not taken by a child, such as the focused footer, which hands
    // unknown keys up to its parent.
    if (e->key() == Qt::Key_F5 && refreshEnabled_) {
        controller_->requestRefresh();
        return;
    }
    QWidget::keyPressEvent(e);
}

void PullToRefreshList::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    layoutChildren();
}

void PullToRefreshList::layoutChildren() {
    const int top = int(std::lround(offset_));
    const int foot = footerShown_ ? int(std::lround(footerHeight())) : 0;
    // Content and footer share what the offset leaves. With height 600, offset 60 and a footer of
    // 55, the content gets 485 from y 60 and the footer starts at 545. The floor of 0 covers a
    // widget shorter than both.
    content_->setGeometry(0, top, width(), std::max(0, height() - top - foot));
    footer_->setGeometry(0, height() - foot, width(), foot);
}

void PullToRefreshList::paintEvent(QPaintEvent*) {
    if (offset_ <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The header's lower edge follows the content's top, so it slides in from above: at scale 1 an
    // offset of 20 places it from -40 to 20, with only the lowest part visible.
    const QRectF header(0, offset_ - triggerDistance(), width(), triggerDistance());
    paintRefreshHeader(p, header, controller_->headerState(), refreshPhase());
}

}  // namespace zelvora::ui
