#pragma once

#include <QColor>
#include <QPointF>
#include <QString>

#include "render/bubble_layout.h"
#include "render/content_view.h"

class QPainter;

namespace zelvora::render {

// What changes between paints of one layout: animations, focus, selection.
struct BubblePaintState {
    double pressScale = 1.0;
    // The row's fill; invalid means the resting fill for the layout.
    QColor rowFill;
    // 0..1 of the checkbox's selected look; negative means the layout's.
    double checkboxProgress = -1;
    ContentPaintState content;
    bool avatarFocused = false;
    bool checkboxFocused = false;
    bool resendFocused = false;
    double statusSwitch = 1.0;
    double spinnerAngle = 0;
    QString ownAvatarUrl;
    QString ownName;  // for the letter avatar of own messages
    // Paint only the row proper (the copy shown over the action menu).
    bool rowOnly = false;
};

// The resting fill of the outer row: selected, highlighted or none.
[[nodiscard]] QColor restingRowFill(const BubbleLayout& layout);

// Paints a bubble from its layout at `origin`.
void paintBubble(QPainter& p, BubbleLayout& layout, QPointF origin, const BubblePaintState& state);

}  // namespace zelvora::render
