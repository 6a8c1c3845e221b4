#pragma once

#include <QString>
#include <Qt>

namespace zelvora::chat {

// The upper bound of a message, in UTF-16 units.
inline constexpr int kMaxMessageLength = 500;
// The counter shows from this length on.
inline constexpr int kCounterFromLength = 450;

// What the composer's key handler does with a key event.
enum class KeyVerdict {
    ignored,  // the input handles it (a line break, an input method's commit...)
    handled,  // swallowed: nothing is sent and nothing inserted
    send,     // handled by sending
};

struct ComposerKey {
    // A press that is not a repeat.
    bool keyDown = true;
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    // An input method is composing (its preedit text is not empty).
    bool composing = false;
    QString text;
};

// Enter sends: only the main Return key pressed down, without Shift, outside
// an input method's composition, with text that is not blank and not longer
// than kMaxMessageLength. Blank or too long swallows the key.
[[nodiscard]] KeyVerdict handleComposerKey(const ComposerKey& event);

}  // namespace zelvora::chat
