/*
 * Shows several text runs, each with its own colour and weight, as one clickable line. sizeHint
 * and paintEvent measure the runs the same way through runFont, so the drawn text fills exactly
 * the width asked for. Mouse, Enter and the accessible press action all end in a click.
 */
#include "ui/widgets/link_button.h"

#include <QAccessibleActionInterface>
#include <QKeyEvent>
#include <QPainter>

#include "ui/tokens.h"
#include "ui/widgets/focus_ring.h"

namespace zelvora::ui {
LinkButton::LinkButton(QList<Run> runs, QWidget* parent)
    : QAbstractButton(parent), runs_(std::move(runs)) {
    installAccessibleControls();
    QString all;
    // The joined text gives the button one readable text; painting uses runs_ instead.
    for (const Run& r : runs_) all += r.text;
    setText(all);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LinkButton::setTextFont(const QFont& font) {
    setFont(font);
    // With a Fixed size policy the hint is the size, so the layout must be told when the font
    // changes it.
    updateGeometry();
    update();
}

void LinkButton::setPadding(int horizontal, int vertical) {
    padX_ = horizontal;
    padY_ = vertical;
    updateGeometry();
    update();
}

QFont LinkButton::runFont(const Run& run) const {
    QFont f = font();
    f.setWeight(fontWeight(run.weight));
    return f;
}

QSize LinkButton::sizeHint() const {
    int width = 0;
    int height = 0;
    for (const Run& r : runs_) {
        const QFontMetrics fm(runFont(r));
        width += fm.horizontalAdvance(r.text);
        height = std::max(height, fm.height());
    }
    // Runs 60 and 40 wide with a horizontal padding of 4 give 108.
    return {width + 2 * padX_, height + 2 * padY_};
}

QStringList LinkButton::accessibleActionNames() const {
    return {QAccessibleActionInterface::pressAction()};
}

void LinkButton::doAccessibleAction(const QString& name) {
    if (name == QAccessibleActionInterface::pressAction() && isEnabled()) click();
}

void LinkButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (isDown()) p.setOpacity(0.6);
    const QSize hint = sizeHint();
    // Centres the block when the widget is larger than its hint: 120 wide with a hint of 108 and
    // padding 4 starts the text at 6 + 4 = 10.
    int x = (width() - hint.width()) / 2 + padX_;
    const QRect line(0, (height() - hint.height()) / 2 + padY_, 0, hint.height() - 2 * padY_);
    for (const Run& r : runs_) {
        const QFont f = runFont(r);
        p.setFont(f);
        p.setPen(r.color);
        const int w = QFontMetrics(f).horizontalAdvance(r.text);
        p.drawText(QRect(x, line.top(), w, line.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   r.text);
        x += w;
    }
    p.setOpacity(1);
    if (hasFocus()) {
        // The ring follows the centred hint box, not the widget's bounds.
        const QRectF ring((width() - hint.width()) / 2.0, (height() - hint.height()) / 2.0,
                          hint.width(), hint.height());
        // No vertical padding gives a radius of 2; from a padding of 4 on it stays at 6.
        paintFocusRing(p, ring, std::min(6, padY_ + 2));
    }
}

void LinkButton::keyPressEvent(QKeyEvent* e) {
    if (isEnterKey(e)) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

}  // namespace zelvora::ui
