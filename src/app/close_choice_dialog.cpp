/*
 * Builds and paints the close prompt and supplies two helpers for showing a dialog as a layer
 * inside a window. DialogBarrier takes the dialog in as its child, covers its own parent, centres
 * the dialog and rejects it on a click outside. DialogDone joins the two ways a dialog can end,
 * finished or destroyed, into one signal. A choice reaches the callback before the dialog is
 * accepted, so listeners of finished() run after it.
 */
#include "app/close_choice_dialog.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/icons/icon_set.h"
#include "ui/tokens.h"

namespace zelvora {

namespace {
QIcon glyphIcon(char32_t glyph, const QColor& colour, int size, qreal dpr) {
    return QIcon(ui::iconPixmap(glyph, size, colour, dpr));
}

// "To the tray": an arrow down onto a tray line, drawn in `colour`.
QIcon trayIcon(const QColor& colour, int size, qreal dpr) {
    // The pixmap is allocated in device pixels and then given the ratio, so painting goes on in
    // logical units: size 18 at a ratio of 1.5 makes 27 by 27 pixels, while the coordinates below
    // still run from 0 to 18.
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke grows with the icon: size 18 gives a width of 2.
    p.setPen(QPen(colour, size / 9.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double s = size;
    p.drawLine(QPointF(s * 0.5, s * 0.12), QPointF(s * 0.5, s * 0.62));
    p.drawPolyline(QPolygonF{{s * 0.28, s * 0.42}, {s * 0.5, s * 0.64}, {s * 0.72, s * 0.42}});
    // The tray is open at the top. At size 18 its sides run from about 11.2 down to 15.5, and the
    // arrow's tip at 11.5 ends just inside it.
    p.drawPolyline(QPolygonF{
        {s * 0.12, s * 0.62}, {s * 0.12, s * 0.86}, {s * 0.88, s * 0.86}, {s * 0.88, s * 0.62}});
    return QIcon(pm);
}

QString buttonStyle(bool filled) {
    const QString accent = AppPalette::primaryBlue().name();
    if (filled)
        return QStringLiteral(
                   "QPushButton{background:%1;color:white;border:none;border-radius:8px;"
                   "padding:8px 12px;}QPushButton:focus{border:2px solid #003E8F;}")
            .arg(accent);
    // The accent colour appears several times as %1; a single arg() replaces each of them.
    return QStringLiteral(
               "QPushButton{background:white;color:%1;border:1px solid %1;border-radius:8px;"
               "padding:8px 12px;}QPushButton:focus{border:2px solid %1;}")
        .arg(accent);
}
}  // namespace

CloseChoiceDialog::CloseChoiceDialog(ChoiceCallback onChoice, QWidget* parent)
    : QDialog(parent), onChoice_(std::move(onChoice)) {
    setObjectName(QStringLiteral("CloseChoiceDialog"));
    setWindowTitle(QStringLiteral("关闭窗口"));
    setAccessibleName(QStringLiteral("关闭窗口"));
    // Leaves the corners outside the rounded card of paintEvent() see-through.
    setAttribute(Qt::WA_TranslucentBackground);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(24, 20, 24, 20);
    box->setSpacing(0);

    auto* titleRow = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("关闭窗口"), this);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(textStyle34Semibold().font());
    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("close"));
    close_->setAccessibleName(QStringLiteral("关闭"));
    const qreal dpr = devicePixelRatioF();
    close_->setIcon(glyphIcon(ui::glyph::xmark, QColor(0x5F, 0x68, 0x6F), 20, dpr));
    close_->setIconSize(QSize(20, 20));
    close_->setAutoRaise(true);
    close_->setStyleSheet(QStringLiteral("QToolButton{padding:0;border:none;}"));
    close_->setCursor(Qt::PointingHandCursor);
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    titleRow->addWidget(close_);
    box->addLayout(titleRow);
    box->addSpacing(16);

    auto* prompt = new QLabel(QStringLiteral("请选择关闭窗口时的操作："), this);
    prompt->setObjectName(QStringLiteral("prompt"));
    prompt->setFont(textStyle30().font());
    box->addWidget(prompt);
    box->addSpacing(16);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    exit_ = new QPushButton(glyphIcon(ui::glyph::logout, AppPalette::primaryBlue(), 18, dpr),
                            QStringLiteral("退出"), this);
    exit_->setObjectName(QStringLiteral("exit"));
    exit_->setStyleSheet(buttonStyle(false));
    minimize_ = new QPushButton(trayIcon(Qt::white, 18, dpr), QStringLiteral("最小化到托盘"), this);
    minimize_->setObjectName(QStringLiteral("minimize"));
    minimize_->setStyleSheet(buttonStyle(true));
    // Enter picks minimising unless another push button has the focus.
    minimize_->setDefault(true);
    for (QPushButton* b : {exit_, minimize_}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setFont(textStyle30Medium().font());
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Equal stretch shares the row evenly between the two buttons, as far as their texts
        // allow.
        buttons->addWidget(b, 1);
    }
    box->addLayout(buttons);
    box->addSpacing(16);

    remember_ = new QCheckBox(QStringLiteral("记住我的选择"), this);
    remember_->setObjectName(QStringLiteral("remember"));
    remember_->setFont(textStyle28().font());
    box->addWidget(remember_);

    // Rejecting goes past choose(), so the callback is not called and a ticked remember box has no
    // effect.
    connect(close_, &QToolButton::clicked, this, &QDialog::reject);
    connect(exit_, &QPushButton::clicked, this, [this] { choose(QStringLiteral("exit")); });
    connect(minimize_, &QPushButton::clicked, this, [this] { choose(QStringLiteral("minimize")); });
    setMinimumWidth(380);
}

void CloseChoiceDialog::choose(const QString& choice) {
    // The choice is reported first, because accept() emits finished() and a waiting caller may go
    // on from there. The callback may be empty.
    if (onChoice_) onChoice_(choice, remember_->isChecked());
    accept();
}

void CloseChoiceDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), AppRadius::r16(), AppRadius::r16());
    p.fillPath(card, paletteOf(this).card());
}

DialogBarrier::DialogBarrier(QDialog* dialog, QWidget* parent) : QWidget(parent), dialog_(dialog) {
    setObjectName(QStringLiteral("DialogBarrier"));
    setAttribute(Qt::WA_TranslucentBackground);
    // The dialog sits inside the barrier, over the window's content.
    dialog_->setParent(this);
    // Plain widget flags make the dialog an ordinary child, which place() can position in the
    // barrier's own coordinates.
    dialog_->setWindowFlags(Qt::Widget);
    // The filter lets the barrier see the dialog's layout requests and centre it again when its
    // contents want another size.
    dialog_->installEventFilter(this);
}

bool DialogBarrier::event(QEvent* e) {
    // A child outside a layout does not follow its parent's size, so the barrier takes the full
    // area of a new parent and watches it for resizes.
    if (e->type() == QEvent::ParentChange && parentWidget()) {
        setGeometry(parentWidget()->rect());
        parentWidget()->installEventFilter(this);
    }
    return QWidget::event(e);
}

bool DialogBarrier::eventFilter(QObject* watched, QEvent* event) {
    // The new geometry leads to resizeEvent() and from there to place(). The events are only
    // observed here; the watched widgets still receive them.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    else if (watched == dialog_ && event->type() == QEvent::LayoutRequest)
        place();
    return QWidget::eventFilter(watched, event);
}

void DialogBarrier::place() {
    const QSize hint = dialog_->sizeHint().expandedTo(dialog_->minimumSizeHint());
    // The wanted width is at least the dialog's minimum, and both sides are capped at the
    // barrier's size less 32. In a barrier of 1000 by 700, a hint of 300 by 220 becomes 380 by
    // 220, placed at 310, 240.
    const QSize size(std::min(std::max(hint.width(), dialog_->minimumWidth()), width() - 32),
                     std::min(hint.height(), height() - 32));
    dialog_->setGeometry(
        QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

void DialogBarrier::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    place();
}

void DialogBarrier::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Black at 138 of 255, about 54 percent, so the window stays visible underneath.
    p.fillRect(rect(), QColor(0, 0, 0, 138));
}

void DialogBarrier::mousePressEvent(QMouseEvent* e) {
    // A press that the dialog leaves unhandled is passed on to its parent, so clicks on the
    // dialog's empty parts arrive here as well; the geometry test keeps them from closing it.
    if (!dialog_->geometry().contains(e->position().toPoint())) dialog_->reject();
}

DialogDone::DialogDone(QDialog* dialog) {
    connect(dialog, &QDialog::finished, this, &DialogDone::fire);
    // Covers a dialog that is deleted while still open, for example together with its window,
    // where finished() may never come.
    connect(dialog, &QObject::destroyed, this, &DialogDone::fire);
}

void DialogDone::fire() {
    if (fired_) return;
    // A finished dialog is normally destroyed later, so both signals can arrive. The flag is set
    // before the signal goes out, so a listener that deletes the dialog does not set off a second
    // one.
    fired_ = true;
    Q_EMIT done();
}

}  // namespace zelvora
