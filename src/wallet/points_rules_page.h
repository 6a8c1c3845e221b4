#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include "wallet/wallet_page.h"

namespace zelvora::wallet {

// One row of the earning or use list.
struct PointsFeatureItem {
    int icon = 0;  // which glyph
    QColor fill;
    QColor iconColour;
    QString title;
    QString description;
};
[[nodiscard]] QList<PointsFeatureItem> pointsEarningItems();
[[nodiscard]] QList<PointsFeatureItem> pointsUseItems();
[[nodiscard]] QStringList pointsRules();

// What points are, how they are earned, what they are for and the rules
// about them; fixed text only.
class PointsRulesPage : public WalletPage {
    Q_OBJECT
public:
    explicit PointsRulesPage(QWidget* parent = nullptr);
};

}  // namespace zelvora::wallet
