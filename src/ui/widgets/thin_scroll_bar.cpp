/*
 * Styles scroll bars through a style sheet and installs a pair of them on a scroll area. The
 * orientation decides which axis names and dimensions go into the one sheet template, so both bars
 * share the same rules with width and height swapped.
 */
#include "ui/widgets/thin_scroll_bar.h"

#include <QAbstractScrollArea>

#include "ui/tokens.h"

namespace zelvora::ui {
namespace {

QString rgba(QColor c, double alpha) {
    // The alpha is written on the 0 to 255 scale: 0.22 becomes 56 and 0.45 becomes 115.
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(qRound(alpha * 255));
}

}  // namespace

ThinScrollBar::ThinScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {
    const bool vertical = orientation == Qt::Vertical;
    const QString axis = vertical ? QStringLiteral("vertical") : QStringLiteral("horizontal");
    // The colour is read from the parent here and written into the sheet as text. Of the 8 px
    // thickness, the 2 px margins leave a 4 px thumb at rest, and the 1 px side margins leave 6 px
    // under the pointer or while pressed; the radii of 2 and 3 are half of these, which rounds the
    // ends fully.
    const QColor thumb = paletteOf(parent).textPrimary();
    // The style sheet keeps the style's hit testing in step with what is drawn.
    setStyleSheet(
        QStringLiteral("QScrollBar:%1{background:transparent;border:none;margin:0;%2:%3px;}"
                       "QScrollBar::handle:%1{background:%4;border-radius:2px;"
                       "min-%5:32px;margin:%6;}"
                       "QScrollBar::handle:%1:hover,QScrollBar::handle:%1:pressed{"
                       "background:%7;border-radius:3px;margin:%8;}"
                       "QScrollBar::add-line:%1,QScrollBar::sub-line:%1{"
                       "border:none;background:none;%5:0;}"
                       "QScrollBar::add-page:%1,QScrollBar::sub-page:%1{background:none;}")
            .arg(axis, vertical ? QStringLiteral("width") : QStringLiteral("height"))
            .arg(kThickness)
            .arg(rgba(thumb, 0.22), vertical ? QStringLiteral("height") : QStringLiteral("width"),
                 QStringLiteral("2px"), rgba(thumb, 0.45),
                 vertical ? QStringLiteral("2px 1px") : QStringLiteral("1px 2px")));
}

void useThinScrollBars(QAbstractScrollArea* area) {
    auto* vertical = new ThinScrollBar(Qt::Vertical, area);
    auto* horizontal = new ThinScrollBar(Qt::Horizontal, area);
    // A screen reader names a bar by what it scrolls.
    const QString of = area->accessibleName();
    // The area's name is read once, so it has to be set before this call to appear in the bars'
    // names.
    vertical->setAccessibleName(of.isEmpty() ? QStringLiteral("垂直滚动条")
                                             : of + QStringLiteral("滚动条"));
    horizontal->setAccessibleName(of.isEmpty() ? QStringLiteral("水平滚动条")
                                               : of + QStringLiteral("水平滚动条"));
    // The area takes ownership of the new bar and deletes the one it replaces.
    area->setVerticalScrollBar(vertical);
    area->setHorizontalScrollBar(horizontal);
}

}  // namespace zelvora::ui
