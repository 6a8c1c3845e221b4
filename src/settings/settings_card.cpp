#include "settings/settings_card.h"

#include <QPainter>
#include <QVBoxLayout>

#include "ui/painters/box_shadow.h"
#include "ui/tokens.h"

namespace zelvora::settings {
namespace {

// Room around the card for its shadow.
constexpr int kShadowRoom = 12;

}  // namespace

SettingsCard::SettingsCard(const QList<QWidget*>& rows, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("settingsCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kShadowRoom, kShadowRoom / 2, kShadowRoom, kShadowRoom + 4);
    column->setSpacing(0);
    for (QWidget* row : rows) column->addWidget(row);
}

void SettingsCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card =
        QRectF(rect()).adjusted(kShadowRoom, kShadowRoom / 2.0, -kShadowRoom, -(kShadowRoom + 4));
    const double radius = AppRadius::r16();
    for (const BoxShadow& shadow : cardShadow()) ui::paintBoxShadow(p, card, radius, shadow);
    p.setPen(Qt::NoPen);
    const AppPalette palette = paletteOf(this);
    p.setBrush(palette.isDark() ? palette.card() : QColor(Qt::white));
    p.drawRoundedRect(card, radius, radius);
}

SettingsCard* settingsCard(const QList<QWidget*>& rows, QWidget* parent) {
    return new SettingsCard(rows, parent);
}

}  // namespace zelvora::settings
