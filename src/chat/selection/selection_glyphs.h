#pragma once

#include <QColor>
#include <QIcon>

namespace zelvora::chat {

// The small glyphs of the pinned bar and the multi-select bar, drawn as
// strokes in one colour, `size` logical pixels square.
enum class SelectionGlyph {
    pin,
    unpin,
    chevronDown,
    chevronUp,
    report,
    forwardOne,
    forwardAll,
    trash,
    search
};

[[nodiscard]] QIcon selectionGlyph(SelectionGlyph glyph, double size, const QColor& color);

}  // namespace zelvora::chat
