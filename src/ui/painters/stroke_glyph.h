#pragma once

#include <QColor>
#include <QIcon>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace zelvora::ui {

// The program's outline glyphs are paths stroked in one colour with round
// caps and joins; these draw them, so that every glyph set only describes
// its shapes.

// `path` is laid out on a 24 × 24 design grid and drawn scaled to the
// shorter side of `box`, centred; `width` is in grid units.
void strokeGridPath(QPainter& p, const QRectF& box, const QPainterPath& path, const QColor& colour,
                    double width = 1.8);

// An icon `size` logical pixels square at the screen's pixel ratio, with
// `path` (laid out in those logical pixels) stroked `penWidth` wide.
[[nodiscard]] QIcon strokedPathIcon(const QPainterPath& path, double size, const QColor& colour,
                                    double penWidth);

// A push pin in a square of side `s`, for strokedPathIcon().
[[nodiscard]] QPainterPath pushPinPath(double s);

}  // namespace zelvora::ui
