// The generic widgets of the kit.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "support/async.h"
#include "ui/tokens.h"
#include "ui/widgets/avatar_view.h"
#include "ui/widgets/glyph_button.h"

using namespace zelvora::ui;
using zelvora::test::waitUntil;

TEST(AvatarViewTest, LetterAndGradientFollowTheName) {
    const struct {
        QString name;
        int index;
        QString letter;
    } cases[] = {
        {"", 0, "#"},
        {"   ", 0, "#"},  // 32·31² + 32·31 + 32 = 31776
        {"ab", 9, "A"},   // 97·31 + 98 = 3105
        {"a", 1, "A"},
        // Code units 55357 56397 55356 57341 32 111 107:
        // h = 50796970206571 = 12 · 4233080850547 + 7
        {QString::fromUtf8("👍🏽 ok"), 7, QString::fromUtf8("👍🏽")},
        // 101 769 99 111 108 101: h = 3604791329 = 12 · 300399277 + 5
        {QString::fromUtf8("e\u0301cole"), 5, QString::fromUtf8("E\u0301")},
        // 32 32 24352 19977 32: h = 54527575 = 12 · 4543964 + 7
        {QStringLiteral("  张三 "), 7, "张"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AvatarView::gradientIndexFor(c.name), c.index) << c.name.toStdString();
        EXPECT_EQ(AvatarView::letterFor(c.name), c.letter) << c.name.toStdString();
    }
    // Long names wrap the 64-bit hash and still land in the table.
    for (int n : {20, 200, 5000}) {
        const int i = AvatarView::gradientIndexFor(QString(n, QChar(0xFFFF)));
        EXPECT_GE(i, 0);
        EXPECT_LT(i, 12);
    }
}

TEST(AvatarViewTest, ShapeAndSource) {
    AvatarView round("ab", "", 44, -1);
    EXPECT_DOUBLE_EQ(round.radius(), 22);
    EXPECT_DOUBLE_EQ(round.letterPixelSize(), 18.48);
    EXPECT_EQ(round.size(), QSize(44, 44));
    EXPECT_EQ(round.showing(), AvatarView::Showing::letter);

    AvatarView notHttp("ab", "ftp://host/a.png", 40, 8);
    EXPECT_EQ(notHttp.showing(), AvatarView::Showing::letter);
    EXPECT_DOUBLE_EQ(notHttp.radius(), 8);

    // A picture that cannot load shows the placeholder, then the letter.
    AvatarView broken("ab", "http://127.0.0.1:9/none.png", 40, 8);
    EXPECT_EQ(broken.showing(), AvatarView::Showing::placeholder);
    EXPECT_TRUE(waitUntil([&] { return broken.showing() == AvatarView::Showing::letter; }));
}

TEST(GlyphButtonTest, KeysNameAndGlyphColour) {
    QList<QColor> painted;
    GlyphButton button(
        [&painted](QPainter&, const QRectF&, const QColor& colour) { painted.append(colour); },
        QStringLiteral("搜索"), 20);
    EXPECT_EQ(button.sizeHint(), QSize(36, 36));
    // A click leaves the keyboard where it was; Tab reaches the button.
    EXPECT_EQ(button.focusPolicy(), Qt::TabFocus);
    EXPECT_EQ(button.accessibleName(), QStringLiteral("搜索"));
    button.setLabel(QStringLiteral("添加"));
    EXPECT_EQ(button.label(), QStringLiteral("添加"));
    EXPECT_EQ(button.accessibleName(), QStringLiteral("添加"));

    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
        QTest::keyClick(&button, key);
    EXPECT_EQ(clicks.count(), 3);

    // The glyph in the primary text colour, its own colour once set, and the
    // hint colour while disabled; a circle shape changes none of that.
    const zelvora::AppPalette palette = zelvora::paletteOf(&button);
    button.grab();
    ASSERT_FALSE(painted.isEmpty());
    EXPECT_EQ(painted.last(), palette.textPrimary());
    button.setColour(QColor(0x1F, 0x1F, 0x1F));
    button.setShape(GlyphButton::Shape::circle);
    button.grab();
    EXPECT_EQ(painted.last(), QColor(0x1F, 0x1F, 0x1F));
    button.setEnabled(false);
    button.grab();
    EXPECT_EQ(painted.last(), palette.textHint());
}
