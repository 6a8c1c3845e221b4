/*
 * Draws square avatars for people and groups and repaints them when their picture arrives or
 * fails. AvatarWidget requests the picture from the shared loader, listens for its signals and
 * leaves the drawing to the avatar painters; the two subclasses differ in the group flag they
 * pass. The static helpers of AvatarView work without a widget: they turn a name into a stable
 * gradient and a letter.
 */
#include "ui/widgets/avatar_view.h"

#include <QPainter>
#include <QTextBoundaryFinder>

#include "ui/accessibility.h"
#include "ui/helpers.h"
#include "ui/network_image_loader.h"
#include "ui/painters/avatar_painter.h"

namespace zelvora::ui {
namespace {

// Twelve pairs: the modulus in gradientIndexFor() and the upper bound in gradientPair() must
// change with this count.
constexpr std::pair<QRgb, QRgb> kPairs[12] = {
    {0xFF6B6B, 0xEE5A24}, {0xFFA502, 0xFF6348}, {0x7BED9F, 0x2ED573}, {0x70A1FF, 0x1E90FF},
    {0x5352ED, 0x3742FA}, {0xFF6B81, 0xFF4757}, {0xA29BFE, 0x6C5CE7}, {0xFF9FF3, 0xF368E0},
    {0x48DBFB, 0x0ABDE3}, {0x1ABC9C, 0x16A085}, {0xE17055, 0xD35400}, {0xFD79A8, 0xE84393},
};

}  // namespace

AvatarWidget::AvatarWidget(bool group, const QString& name, const QString& url, int size,
                           double radius, QWidget* parent)
    : QWidget(parent),
      group_(group),
      name_(name),
      url_(url),
      size_(size),
      radius_(radius >= 0 ? radius : -1) {
    setFixedSize(size, size);
    // The name beside it says who it is.
    setDecorative(this);
    // Only its own picture settling repaints it.
    const auto settled = [this](const QString& address) {
        // The loader reports pictures of other avatars too, so the address is compared. url_ is
        // read when the signal comes, so a late result for a replaced picture no longer matches.
        if (isAvatarPicture(url_) && address == resizedImageUrl(url_, 100)) update();
    };
    NetworkImageLoader& loader = NetworkImageLoader::instance();
    connect(&loader, &NetworkImageLoader::pictureReady, this, settled);
    connect(&loader, &NetworkImageLoader::pictureFailed, this, settled);
    // Requested after connecting, so that a signal sent during the call would not be missed.
    requestAvatarPicture(url_, size_, devicePixelRatioF());
}

AvatarWidget::Showing AvatarWidget::showing() const {
    switch (avatarShowing(url_, size_, devicePixelRatioF())) {
        case AvatarShowing::image:
            return Showing::image;
        case AvatarShowing::loading:
            return Showing::placeholder;
        case AvatarShowing::letter:
            break;
    }
    return Showing::letter;
}

void AvatarWidget::setSource(const QString& name, const QString& url) {
    // Unchanged values cause neither a new request nor a repaint.
    if (name == name_ && url == url_) return;
    name_ = name;
    url_ = url;
    requestAvatarPicture(url_, size_, devicePixelRatioF());
    update();
}

void AvatarWidget::setSide(int size) {
    if (size == size_) return;
    size_ = size;
    setFixedSize(size, size);
    update();
}

void AvatarWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Centred in what the layout gave (an entrance may animate the geometry).
    const double side = std::min(width(), height());
    const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
    // Shrinks the corner with the box: radius 8 at size 40 becomes 4 when the side is 20. A
    // negative radius is passed on as -1, unscaled.
    const double radius = radius_ < 0 ? -1 : radius_ * side / size_;
    if (group_)
        paintGroupAvatar(p, box, radius, name_, url_);
    else
        paintPersonAvatar(p, box, radius, name_, url_);
}

PersonAvatar::PersonAvatar(const QString& name, const QString& imageUrl, int size, double radius,
                           QWidget* parent)
    : AvatarWidget(false, name, imageUrl, size, radius, parent) {}

AvatarView::AvatarView(const QString& name, const QString& imageUrl, int size, double radius,
                       QWidget* parent)
    : AvatarWidget(true, name, imageUrl, size, radius, parent) {}

int AvatarView::gradientIndexFor(const QString& name) {
    if (name.isEmpty()) return 0;
    quint64 h = 0;  // unsigned arithmetic wraps exactly like the signed 64-bit hash
    // Runs over UTF-16 units: "ab" gives 97 × 31 + 98 = 3105, and 3105 % 12 = 9.
    for (const QChar c : name) h = h * 31u + c.unicode();
    qint64 s = static_cast<qint64>(h);
    if (s < 0) s = static_cast<qint64>(0 - h);  // still negative only for the minimum
    const qint64 r = s % 12;
    // For the minimum value the remainder is -8, so the index becomes 4 and stays within 0 to 11.
    return static_cast<int>(r < 0 ? r + 12 : r);
}

std::pair<QColor, QColor> AvatarView::gradientPair(int index) {
    // An index out of range is clamped: 15 gives the last pair. fromRgb() ignores alpha, so the
    // table's values without an alpha byte come out opaque.
    const auto& p = kPairs[qBound(0, index, 11)];
    return {QColor::fromRgb(p.first), QColor::fromRgb(p.second)};
}

QString AvatarView::letterFor(const QString& name) {
    const QString t = name.trimmed();
    if (t.isEmpty()) return QStringLiteral("#");
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, t);
    // Cuts after a whole grapheme, so an emoji or a letter with combining marks is not split.
    // Upper-casing can lengthen the result: "ß" becomes "SS".
    const qsizetype end = finder.toNextBoundary();
    return t.left(end > 0 ? end : 1).toUpper();
}

}  // namespace zelvora::ui
