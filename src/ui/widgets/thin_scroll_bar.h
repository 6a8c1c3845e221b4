#pragma once

#include <QScrollBar>

class QAbstractScrollArea;

namespace zelvora::ui {

// The kit's scroll bar for pages that scroll only in a small window: a thin
// rounded thumb on a clear track, darker under the pointer, with no arrows.
class ThinScrollBar : public QScrollBar {
    Q_OBJECT
public:
    static constexpr int kThickness = 8;
    explicit ThinScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);
};

// Puts thin scroll bars in place of the style's on `area`.
void useThinScrollBars(QAbstractScrollArea* area);

}  // namespace zelvora::ui
