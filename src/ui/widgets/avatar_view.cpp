#include "ui/widgets/avatar_view.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextBoundaryFinder>

#include "ui/helpers.h"
#include "ui/network_image_loader.h"
#include "ui/tokens.h"

namespace zelvora::ui {
namespace {

constexpr std::pair<QRgb, QRgb> kPairs[12] = {
    {0xFF6B6B, 0xEE5A24}, {0xFFA502, 0xFF6348}, {0x7BED9F, 0x2ED573}, {0x70A1FF, 0x1E90FF},
    {0x5352ED, 0x3742FA}, {0xFF6B81, 0xFF4757}, {0xA29BFE, 0x6C5CE7}, {0xFF9FF3, 0xF368E0},
    {0x48DBFB, 0x0ABDE3}, {0x1ABC9C, 0x16A085}, {0xE17055, 0xD35400}, {0xFD79A8, 0xE84393},
};

}  // namespace

int AvatarView::gradientIndexFor(const QString& name) {
    if (name.isEmpty()) return 0;
    quint64 h = 0;  // unsigned arithmetic wraps exactly like the signed 64-bit hash
    for (const QChar c : name) h = h * 31u + c.unicode();
    qint64 s = static_cast<qint64>(h);
    if (s < 0) s = static_cast<qint64>(0 - h);  // still negative only for the minimum
    const qint64 r = s % 12;
    return static_cast<int>(r < 0 ? r + 12 : r);
}

std::pair<QColor, QColor> AvatarView::gradientPair(int index) {
    const auto& p = kPairs[qBound(0, index, 11)];
    return {QColor::fromRgb(p.first), QColor::fromRgb(p.second)};
}

QString AvatarView::letterFor(const QString& name) {
    const QString t = name.trimmed();
    if (t.isEmpty()) return QStringLiteral("#");
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, t);
    const qsizetype end = finder.toNextBoundary();
    return t.left(end > 0 ? end : 1).toUpper();
}

AvatarView::AvatarView(const QString& name, const QString& imageUrl, int size, double radius,
                       QWidget* parent)
    : QWidget(parent),
      size_(size),
      radius_(radius >= 0 ? radius : size / 2.0),
      letter_(letterFor(name)),
      index_(gradientIndexFor(name)) {
    setFixedSize(size, size);
    const QString url = resizedImageUrl(imageUrl, 100);
    if (!url.isEmpty() && url.startsWith(QLatin1String("http"))) load(url);
}

void AvatarView::load(const QString& url) {
    // Shown at once when in memory; the placeholder until it arrives.
    showing_ = Showing::placeholder;
    NetworkImageLoader::instance().load(
        url, QSize(size_, size_), devicePixelRatioF(), this, [this](const QPixmap& pm) {
            image_ = pm;
            showing_ = pm.isNull() ? Showing::letter : Showing::image;
            update();
        });
}

void AvatarView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius_, radius_);
    p.setClipPath(shape);
    switch (showing_) {
        case Showing::image:
            // Already at display size and cropped by the loader.
            p.drawPixmap(rect(), image_);
            return;
        case Showing::placeholder:
            p.fillRect(rect(), QColor(0xE5, 0xE5, 0xE5));
            return;
        case Showing::letter:
            break;
    }
    const auto [first, second] = gradientPair(index_);
    QLinearGradient g(rect().topLeft(), rect().bottomRight());
    g.setColorAt(0, first);
    g.setColorAt(1, second);
    p.fillRect(rect(), g);
    QFont f = font();
    f.setFamilies(appFontFamilies());
    f.setWeight(QFont::DemiBold);
    f.setPixelSize(qMax(1, qRound(letterPixelSize())));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, letter_);
}

}  // namespace zelvora::ui
