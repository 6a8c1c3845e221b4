/*
 * Builds a text field in which an inner line edit holds the text and focus, while the outer widget
 * paints the rounded box behind it. A proxy style removes the line edit's own caret, and the edit
 * paints its own over the text, driven by a blink timer and reset by edits, moves and focus. A
 * click on the eye only emits eyeToggled: the hidden state changes in setObscured, which also
 * redraws the eye and its spoken name. Sizes go through setMetrics, which depends on whether the
 * eye exists.
 */
#include "ui/widgets/login_text_field.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QTimer>

#include "ui/tokens.h"
#include "ui/widgets/icon_button.h"

namespace zelvora::ui {
namespace {

// An eye, struck through while the text is hidden.
QIcon eyeIcon(bool hidden, const QColor& color) {
    // The coordinates below are pixels of this 40 by 40 canvas; the icon is scaled from it to the
    // button's icon size.
    QPixmap pm(40, 40);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 3));
    QPainterPath eye;
    eye.moveTo(4, 20);
    eye.quadTo(20, 4, 36, 20);
    eye.quadTo(20, 36, 4, 20);
    p.drawPath(eye);
    p.setBrush(color);
    p.drawEllipse(QPointF(20, 20), 5, 5);
    if (hidden) p.drawLine(8, 34, 32, 6);
    return QIcon(pm);
}

// The style's own text cursor is drawn in the text colour: this style hides
// it (the field draws the accent one) and hides typed characters as "•".
class FieldStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        // Zero width leaves nothing of the built-in caret, so the two never show together.
        if (metric == PM_TextCursorWidth) return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return 0x2022;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

// One style serves all fields and lives as long as the program, because QWidget::setStyle does not
// take ownership of the style it is given.
QStyle* fieldStyle() {
    static auto* style = new FieldStyle;
    return style;
}

// The line edit with the accent cursor: 2 wide, round ends, blinking at the
// platform's rate while focused.
class AccentCaretEdit : public QLineEdit {
public:
    explicit AccentCaretEdit(QWidget* parent) : QLineEdit(parent), blink_(new QTimer(this)) {
        setStyle(fieldStyle());
        // The flash time covers one full on and off cycle, so the timer toggles at half of it:
        // 1000 ms gives a toggle every 500 ms. With a time of zero or less the interval stays 0,
        // wake never starts the timer and the caret stays lit.
        const int flash = QApplication::cursorFlashTime();
        if (flash > 0) {
            blink_->setInterval(flash / 2);
            connect(blink_, &QTimer::timeout, this, [this] {
                caretShown_ = !caretShown_;
                update(caretArea());
            });
        }
        // Any move or edit shows the cursor at once and restarts the blink.
        connect(this, &QLineEdit::cursorPositionChanged, this, &AccentCaretEdit::wake);
        connect(this, &QLineEdit::textChanged, this, &AccentCaretEdit::wake);
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        QLineEdit::paintEvent(e);
        // A selection replaces the caret, so none is drawn while text is selected.
        if (!hasFocus() || !caretShown_ || hasSelectedText()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppPalette::primaryBlue());
        const QRectF bar = caretBar();
        p.drawRoundedRect(bar, 1, 1);
    }
    void focusInEvent(QFocusEvent* e) override {
        QLineEdit::focusInEvent(e);
        wake();
    }
    void focusOutEvent(QFocusEvent* e) override {
        QLineEdit::focusOutEvent(e);
        // The timer must not toggle an unfocused field; the repaint then erases the caret, since
        // paintEvent skips it without focus.
        blink_->stop();
        update(caretArea());
    }

private:
    // Centres the bar on the line edit's cursor rectangle and makes it as tall as the font. A
    // cursor centre at x 50 gives a bar from 49 to 51.
    QRectF caretBar() const {
        const QRect c = cursorRect();
        const int h = fontMetrics().height();
        return {c.center().x() - 1.0, c.center().y() - h / 2.0, 2.0, double(h)};
    }
    // The margin of 2 covers the smoothed edges, so a blink leaves no trace behind.
    QRect caretArea() const { return caretBar().toAlignedRect().adjusted(-2, -2, 2, 2); }
    void wake() {
        caretShown_ = true;
        // A QTimer with interval 0 would fire on each pass of the event loop, so it is started
        // only with a real interval. Starting a running timer restarts its count, which keeps the
        // caret lit while typing.
        if (hasFocus() && blink_->interval() > 0) blink_->start();
        // The whole edit is repainted, because the caret may have left a place that caretArea no
        // longer covers.
        update();
    }
    QTimer* blink_;
    bool caretShown_ = true;
};

}  // namespace

LoginTextField::LoginTextField(const QString& placeholder, int maxLength, bool withEyeButton,
                               QWidget* parent)
    : QWidget(parent), edit_(new AccentCaretEdit(this)) {
    setAttribute(Qt::WA_StyledBackground, false);
    auto* row = new QHBoxLayout(this);
    row->setSpacing(8);
    edit_->setPlaceholderText(placeholder);
    edit_->setMaxLength(maxLength);
    edit_->setFrame(false);
    edit_->setAutoFillBackground(false);
    const AppPalette pal = paletteOf(this);
    QPalette ep = edit_->palette();
    ep.setColor(QPalette::Base, Qt::transparent);
    ep.setColor(QPalette::Text, pal.textPrimary());
    ep.setColor(QPalette::Highlight, AppPalette::primaryBlue());
    ep.setColor(QPalette::HighlightedText, Qt::white);
    ep.setColor(QPalette::PlaceholderText, pal.textHint());
    edit_->setPalette(ep);
    // The field paints the filled box behind the line edit.
    edit_->setAttribute(Qt::WA_TranslucentBackground);
    edit_->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;}"));
    row->addWidget(edit_, 1);
    if (withEyeButton) {
        eye_ = new IconButton(QString(), this);
        row->addWidget(eye_);
        connect(eye_, &IconButton::clicked, this, &LoginTextField::eyeToggled);
    }
    connect(edit_, &QLineEdit::textChanged, this, &LoginTextField::textChanged);
    connect(edit_, &QLineEdit::returnPressed, this, &LoginTextField::submitted);
    // A field with an eye starts hidden, one without starts readable. This comes after the eye is
    // created, as setObscured sets its icon.
    setObscured(withEyeButton);
    // Focus given to the outer widget lands in the line edit, so callers need not reach inside.
    setFocusProxy(edit_);
    setMetrics(qRound(scaledHeight(52)), 16, qRound(AppSpacing::s16()), textStyle30().font());
}

// Needs the layout in place. The right margin is the trailing gap with an eye and the plain
// padding without one. The eye's icon keeps the ratio 20 to 52 with the field's height but is at
// least 12: height 52 gives 20 in a 28 wide button, height 26 would give 10 and so gets 12.
void LoginTextField::setMetrics(int height, int padding, int trailingGap, const QFont& font) {
    setFixedHeight(height);
    layout()->setContentsMargins(padding, 0, eye_ ? trailingGap : padding, 0);
    edit_->setFont(font);
    if (eye_) {
        const int icon = std::max(12, qRound(height * 20.0 / 52));
        eye_->setIconSize(QSize(icon, icon));
        eye_->setFixedSize(icon + 8, icon + 8);
    }
}

void LoginTextField::setAccessibleLabel(const QString& label) {
    // The name belongs on the line edit, since that is the widget that takes the focus.
    edit_->setAccessibleName(label);
}

void LoginTextField::setObscured(bool obscured) {
    obscured_ = obscured;
    edit_->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
    if (eye_) {
        eye_->setIcon(eyeIcon(obscured, paletteOf(this).textHint()));
        // The name tells what a press is for, not the present state: "显示密码" while the text is
        // hidden.
        eye_->setAccessibleName(obscured ? QStringLiteral("显示密码") : QStringLiteral("隐藏密码"));
    }
}

void LoginTextField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(paletteOf(this).fill());
    const double r = AppRadius::r12();
    p.drawRoundedRect(rect(), r, r);
}

}  // namespace zelvora::ui
