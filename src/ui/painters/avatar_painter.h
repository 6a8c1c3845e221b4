#pragma once

#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;
class QWidget;

namespace zelvora::ui {

// The one drawing of a person's and of a group's avatar, used by every list,
// header, grid, card and call view: the picture when there is one, else the
// chat list's letter avatar (letter_avatar.h), in `box` as a circle when
// `radius` is negative, else as a rounded square. While the picture loads a
// light tile shows; when it cannot be loaded the letter avatar does.

// True when `url` is a picture of its own: an http(s) address that is not
// one of the placeholder service's generated pictures.
[[nodiscard]] bool isAvatarPicture(const QString& url);
// The placeholder service's generated pictures, "<host>/seed/<seed>/<size>":
// a colour per seed, not a picture anyone chose.
[[nodiscard]] bool isPlaceholderAvatarUrl(const QString& url);

void paintPersonAvatar(QPainter& p, const QRectF& box, double radius, const QString& name,
                       const QString& url);
void paintGroupAvatar(QPainter& p, const QRectF& box, double radius, const QString& name,
                      const QString& url);

// What the painters show for `url` at `side` logical pixels right now.
enum class AvatarShowing { letter, loading, image };
[[nodiscard]] AvatarShowing avatarShowing(const QString& url, double side, qreal dpr);
// Starts loading the picture of `url` at `side` before it is first painted.
void requestAvatarPicture(const QString& url, double side, qreal dpr);

// `picture` (already decoded at `size` logical pixels and `dpr`) cut once to
// a circle (negative `radius`) or a rounded box and kept by its pixels and
// size, so a repaint is one plain copy: no clipping and no scaling per paint.
// Another picture or another size makes a new one.
[[nodiscard]] QPixmap shapedPicture(const QPixmap& picture, QSize size, double radius, qreal dpr);

// Repaints `view` whenever an avatar picture arrives or fails to load (the
// painters ask for pictures that are not in memory yet). Once per view.
void repaintOnAvatarPictures(QWidget* view);

}  // namespace zelvora::ui
