/*
 * Builds ready-styled widgets for forms, with sizes and fonts fixed at the time of the call, so a
 * later scale change does not reach them. Each widget belongs to the parent passed in, except the
 * form of makeAuthForm(), which has none until the caller places it.
 */
#include "account/auth_form_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "ui/tokens.h"

namespace zelvora {

QWidget* fixedGap(int height, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setFixedHeight(height);
    return w;
}

QLabel* fieldLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(textStyle30Medium().font());
    l->setStyleSheet(QStringLiteral("color:%1;").arg(paletteOf(parent).textPrimary().name()));
    return l;
}

QWidget* makeAuthForm(const QString& title, QVBoxLayout** column) {
    auto* form = new QWidget;
    auto* col = new QVBoxLayout(form);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* heading = new QLabel(title, form);
    heading->setFont(textStyle40Medium().withWeight(600).font());
    col->addWidget(heading);
    col->addWidget(fixedGap(6, form));
    auto* bar = new QWidget(form);
    bar->setFixedSize(24, 3);
    // Makes the bare widget paint the background its style sheet gives.
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(
        QStringLiteral("background:%1;border-radius:1px;").arg(AppPalette::primaryBlue().name()));
    col->addWidget(bar);
    col->addWidget(fixedGap(28, form));
    *column = col;
    return form;
}

// A push button cannot draw rich text, so a label laid over it does. The label lets mouse events
// through, and the clicks land on the button.
QPushButton* makeTextLink(const QString& html, QWidget* parent, int fixedPixelSize) {
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton{border:none;background:transparent;padding:4px 0;}"));
    auto* label = new QLabel(html, button);
    label->setTextFormat(Qt::RichText);
    QFont f = textStyle30().font();
    if (fixedPixelSize > 0) f.setPixelSize(fixedPixelSize);
    label->setFont(f);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(label);
    // The button's own text is empty, so a screen reader gets the label's text without its tags:
    // "<b>登录</b>" gives "登录".
    button->setAccessibleName(label->text().remove(QRegularExpression(QStringLiteral("<[^>]*>"))));
    // The button's own size hint knows nothing of the label, so the label's size is set as the
    // minimum, with 8 more in height.
    button->setMinimumSize(label->sizeHint() + QSize(0, 8));
    return button;
}

}  // namespace zelvora
