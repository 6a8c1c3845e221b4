/*
 * Stacks the given rows edge to edge and paints the rounded fill behind them. The shadow is a
 * separate widget, created on the first show, when the card normally has a parent to hold it.
 */
#include "settings/settings_card.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/tokens.h"
#include "ui/widgets/shadow_backdrop.h"

namespace zelvora::settings {

// The layout makes the rows children of the card, which then deletes them with itself.
SettingsSectionCard::SettingsSectionCard(const QList<QWidget*>& rows, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("settingsCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (QWidget* row : rows) column->addWidget(row);
    // The height hint is also the upper limit, so spare height in a page goes elsewhere and does
    // not stretch the card.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

void SettingsSectionCard::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The shadow lies outside the card, so it is drawn by a sibling under it.
    if (!backdrop_ && parentWidget()) {
        // Made once; later shows find `backdrop_` set. Its radius has to equal the one in
        // paintEvent(), or the shadow's corners would not follow the card's.
        backdrop_ = new ui::ShadowBackdrop(this, lightShadow());
        backdrop_->setRadius(AppRadius::r16());
    }
}

void SettingsSectionCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double radius = AppRadius::r16();
    p.setPen(Qt::NoPen);
    const AppPalette palette = paletteOf(this);
    p.setBrush(palette.isDark() ? palette.card() : QColor(Qt::white));
    p.drawRoundedRect(QRectF(rect()), radius, radius);
}

SettingsSectionCard* settingsCard(const QList<QWidget*>& rows, QWidget* parent) {
    return new SettingsSectionCard(rows, parent);
}

}  // namespace zelvora::settings
