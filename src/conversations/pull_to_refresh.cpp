#include "conversations/pull_to_refresh.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include "conversations/conversation_list_view.h"
#include "conversations/list_glyphs.h"
#include "ui/icons/icon_set.h"
#include "ui/tokens.h"

namespace zelvora::conversations {
namespace {
const QColor kGrey{0x99, 0x97, 0xA5};
// The pulled distance moves the list by this share (the list resists).
constexpr double kResistance = 0.5;
}  // namespace

PullToRefreshArea::PullToRefreshArea(ConversationListView* list, QWidget* parent)
    : QWidget(parent), list_(list) {
    setObjectName(QStringLiteral("PullToRefresh"));
    list->setParent(this);
    settle_ = new QVariantAnimation(this);
    settle_->setDuration(200);
    settle_->setEasingCurve(QEasingCurve::OutCubic);
    connect(settle_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setOffset(v.toDouble()); });
    connect(settle_, &QVariantAnimation::finished, this, [this] {
        if (state_ == State::completed && offset_ <= 0.5) setState(State::idle);
    });
    completedTimer_ = new QTimer(this);
    completedTimer_->setSingleShot(true);
    completedTimer_->setInterval(kCompletedMs);
    connect(completedTimer_, &QTimer::timeout, this, [this] {
        if (state_ != State::completed) return;
        if (isVisible()) {
            animateOffset(0);
        } else {
            setOffset(0);
            setState(State::idle);
        }
    });
    spin_ = new QTimer(this);
    spin_->setInterval(33);
    connect(spin_, &QTimer::timeout, this, [this] { update(); });
    connect(list, &ConversationListView::pullMoved, this, &PullToRefreshArea::pull);
    connect(list, &ConversationListView::pullReleased, this, &PullToRefreshArea::release);
}

double PullToRefreshArea::triggerDistance() {
    return scaledHeight(60);
}

QString PullToRefreshArea::headerText() const {
    switch (state_) {
        case State::idle:
            return QStringLiteral("下拉刷新");
        case State::canRefresh:
            return QStringLiteral("释放刷新");
        case State::refreshing:
            return QStringLiteral("加载中...");
        case State::completed:
            return QStringLiteral("刷新完成");
    }
    return {};
}

void PullToRefreshArea::setState(State s) {
    if (s == state_) return;
    state_ = s;
    if (s == State::refreshing)
        spin_->start();
    else
        spin_->stop();
    setAccessibleDescription(headerText());
    update();
    Q_EMIT stateChanged(s);
}

void PullToRefreshArea::setOffset(double value) {
    offset_ = std::max(0.0, value);
    layoutChildren();
    update();
}

void PullToRefreshArea::animateOffset(double to) {
    settle_->stop();
    if (!isVisible()) {
        setOffset(to);
        if (state_ == State::completed && to <= 0.5) setState(State::idle);
        return;
    }
    settle_->setStartValue(offset_);
    settle_->setEndValue(to);
    settle_->start();
}

void PullToRefreshArea::pull(double distance) {
    if (state_ == State::refreshing || state_ == State::completed) return;
    settle_->stop();
    setOffset(distance * kResistance);
    setState(offset_ >= triggerDistance() ? State::canRefresh : State::idle);
}

void PullToRefreshArea::release() {
    if (state_ == State::canRefresh) {
        setState(State::refreshing);
        animateOffset(triggerDistance());
        Q_EMIT refreshRequested();
        return;
    }
    if (state_ == State::idle) animateOffset(0);
}

void PullToRefreshArea::complete() {
    // Only a refresh on show ends; a list answer with no pull changes nothing.
    if (state_ != State::refreshing) return;
    setState(State::completed);
    if (offset_ < triggerDistance()) setOffset(triggerDistance());
    completedTimer_->start();
}

void PullToRefreshArea::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    layoutChildren();
}

void PullToRefreshArea::layoutChildren() {
    if (!list_) return;
    const int top = int(std::lround(offset_));
    list_->setGeometry(0, top, width(), std::max(0, height() - top));
}

void PullToRefreshArea::paintEvent(QPaintEvent*) {
    if (offset_ <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF header(0, offset_ - triggerDistance(), width(), triggerDistance());
    p.fillRect(QRectF(0, 0, width(), offset_), Qt::white);
    const QFont font = textStyle24().font();
    p.setFont(font);
    const QString text = headerText();
    const double textWidth = QFontMetricsF(font).horizontalAdvance(text);
    const double icon = scaledWidth(18);
    const double gap = scaledWidth(8);
    const double left = header.center().x() - (icon + gap + textWidth) / 2;
    const QRectF iconBox(left, header.center().y() - icon / 2, icon, icon);
    switch (state_) {
        case State::idle:
            paintListGlyph(p, iconBox, ListGlyph::arrowDown, kGrey);
            break;
        case State::canRefresh:
            p.save();
            p.translate(iconBox.center());
            p.rotate(180);
            paintListGlyph(p, iconBox.translated(-iconBox.center()), ListGlyph::arrowDown, kGrey);
            p.restore();
            break;
        case State::refreshing: {
            static QElapsedTimer clock;
            if (!clock.isValid()) clock.start();
            paintActivityIndicator(p, iconBox.center(), icon / 2, (clock.elapsed() % 1000) / 1000.0,
                                   kGrey);
            break;
        }
        case State::completed:
            ui::paintIcon(p, iconBox, ui::glyph::checkmark, kGrey);
            break;
    }
    p.setPen(QColor(0x5F, 0x68, 0x6F));
    p.drawText(QRectF(left + icon + gap, header.top(), textWidth + 2, header.height()),
               Qt::AlignLeft | Qt::AlignVCenter, text);
}

}  // namespace zelvora::conversations
