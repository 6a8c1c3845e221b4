#include "ui/painters/letter_avatar.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <array>

#include "ui/tokens.h"
#include "ui/widgets/avatar_view.h"

namespace zelvora::ui {

namespace {
constexpr std::array<QRgb, 10> kPersonAvatarColours = {0x5B8DEF, 0x54C68F, 0xFF8A65, 0xAB7AE0,
                                                       0xFF6B81, 0x26C6DA, 0xFFA726, 0x66BB6A,
                                                       0xEF5350, 0x42A5F5};
// A person's letter is 18 on a 44 circle; a group's 0.42 of its side.
constexpr double kPersonLetterShare = 18.0 / 44.0;
constexpr double kGroupLetterShare = 0.42;
}  // namespace

QString personAvatarLetter(const QString& name) {
    if (name.isEmpty()) return QStringLiteral("?");
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = finder.toNextBoundary();
    return name.left(end > 0 ? end : 1).toUpper();
}

int personAvatarColorIndex(const QString& name) {
    // Kept unsigned so that neither the sum nor the magnitude of its most
    // negative value overflows.
    quint64 h = 0;
    for (const QChar c : name) h = h * 31u + c.unicode();
    const quint64 magnitude = qint64(h) < 0 ? 0 - h : h;
    return int(magnitude % kPersonAvatarColours.size());
}

QColor personAvatarColor(const QString& name) {
    return QColor::fromRgb(kPersonAvatarColours[std::size_t(personAvatarColorIndex(name))]);
}

void paintLetterAvatar(QPainter& p, const QRectF& box, double radius, const QString& name,
                       bool group) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QPainterPath shape;
    if (radius < 0)
        shape.addEllipse(box);
    else
        shape.addRoundedRect(box, radius, radius);
    if (group) {
        const auto [first, second] = AvatarView::gradientPair(AvatarView::gradientIndexFor(name));
        QLinearGradient g(box.topLeft(), box.bottomRight());
        g.setColorAt(0, first);
        g.setColorAt(1, second);
        p.fillPath(shape, g);
    } else {
        p.fillPath(shape, personAvatarColor(name));
    }
    QFont f;
    f.setFamilies(appFontFamilies());
    f.setWeight(QFont::DemiBold);
    const double side = std::min(box.width(), box.height());
    f.setPixelSize(std::max(1, qRound(side * (group ? kGroupLetterShare : kPersonLetterShare))));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter,
               group ? AvatarView::letterFor(name) : personAvatarLetter(name));
    p.restore();
}

}  // namespace zelvora::ui
