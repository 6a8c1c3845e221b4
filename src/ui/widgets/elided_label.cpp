/*
 * Shortens a label's text while painting, to fit whatever width its layout grants.
 */
#include "ui/widgets/elided_label.h"

#include <QPainter>
#include <QStyle>

namespace zelvora::ui {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    // Ignored makes layouts disregard the text's preferred width.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect box = contentsRect();
    // Cut afresh on each paint, so resizing needs no stored copy.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, box.width());
    style()->drawItemText(&p, box, int(alignment()), palette(), isEnabled(), shown,
                          foregroundRole());
}

}  // namespace zelvora::ui
