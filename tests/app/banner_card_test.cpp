// The banner card alone: its avatars without a picture.

#include <gtest/gtest.h>

#include <QImage>

#include "app/message_banner.h"
#include "support/async.h"
#include "ui/painters/letter_avatar.h"
#include "ui/tokens.h"

using namespace zelvora;

namespace {

// The colour a little inside the avatar box's left edge, half way down
// (outside the letter), once the entrance has ended.
QColor avatarEdgeColour(const BannerContent& content) {
    QWidget host;
    host.resize(800, 200);
    auto* card = new MessageBannerCard(content, {}, {}, &host);
    host.show();
    EXPECT_TRUE(test::waitUntil([&] { return card->progress() >= 1.0; }, 10000));
    const QImage image = card->grab().toImage();
    const QRectF inner =
        card->cardRect().adjusted(AppSpacing::s12(), scaledHeight(2.5) + AppSpacing::s12(),
                                  -AppSpacing::s12(), -AppSpacing::s12());
    const double side = scaledWidth(44);
    const QPointF probe(inner.left() + side * 0.15, inner.center().y());
    const qreal dpr = image.devicePixelRatio();
    return image.pixelColor((probe * dpr).toPoint());
}

}  // namespace

TEST(BannerCard, APersonWithoutPictureGetsTheChatListLetterAvatarAGroupItsLetterTile) {
    ScreenScale::instance().setDesignSize({1200, 800});
    ScreenScale::instance().setWindowSize({1200, 800});
    const QColor person = avatarEdgeColour(BannerContent{QStringLiteral("王大伟"), "", "hi"});
    EXPECT_EQ(person, ui::personAvatarColor(QStringLiteral("王大伟")))
        << person.name().toStdString();
    BannerContent group{QStringLiteral("周末爬山"), "", "hi"};
    group.group = true;
    const QColor tile = avatarEdgeColour(group);
    EXPECT_NE(tile, QColor(0xF6, 0xF8, 0xFA)) << tile.name().toStdString();
}
