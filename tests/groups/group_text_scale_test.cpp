// Group page parts at the 标准 and 超大 text steps: the member role badge
// holds its text and the settings rows' icon tiles grow with the text.

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPixmap>

#include "groups/group_member_manage_page.h"
#include "groups/group_tiles.h"
#include "ui/font_scale_settings.h"
#include "ui/tokens.h"

using namespace zelvora;

namespace {

// The list font as the app sets it at a text step.
QFont listFont(double scale) {
    QFont f;
    f.setFamilies(appFontFamilies());
    f.setPixelSize(qRound(textStyle30().size * scale));
    return f;
}

struct ScaleReset {
    ~ScaleReset() { FontScaleSettings::instance().setValue(1.0); }
};

}  // namespace

TEST(GroupTextScale, RoleBadgesHoldTheirText) {
    for (const double scale : {1.0, 1.5}) {
        for (const QString& badge : {QStringLiteral("群主"), QStringLiteral("管理员")}) {
            SCOPED_TRACE(QString::number(scale).toStdString() + " " + badge.toStdString());
            const QFontMetrics fm(listFont(scale));
            const QRectF pill = groups::memberRoleBadgeRect(fm, badge, 100, 32);
            EXPECT_GE(pill.height(), fm.height());
            EXPECT_GE(pill.width(), fm.horizontalAdvance(badge));
            EXPECT_DOUBLE_EQ(pill.center().y(), 32);  // on the row's middle
        }
    }
}

TEST(GroupTextScale, RowIconTilesFollowTheTextStep) {
    ScaleReset reset;
    QWidget row;
    auto* icon = new groups::GroupRowIcon(QPixmap(), Qt::gray, &row);
    const int standard = icon->sizeHint().height();
    FontScaleSettings::instance().setValue(1.5);
    // A shown tile follows the step without being built again.
    EXPECT_NEAR(icon->sizeHint().height(), standard * 1.5, 1.0);
    EXPECT_EQ(icon->sizeHint().width(), icon->sizeHint().height());
    FontScaleSettings::instance().setValue(1.0);
    EXPECT_EQ(icon->sizeHint().height(), standard);
}
