#pragma once

#include <QString>

namespace zelvora::messaging {

// The composer's text as the send paths see it: what is typed, where the
// selection is, and the edits they make (a mention written at the
// selection, the input emptied after a send). The chat page's composer
// implements it; the message state needs no widget for it.
class InputController {
public:
    virtual ~InputController() = default;

    [[nodiscard]] virtual QString text() const = 0;
    // The selection's ends in text positions, start <= end (equal for a bare
    // caret).
    [[nodiscard]] virtual int selectionStart() const = 0;
    [[nodiscard]] virtual int selectionEnd() const = 0;
    // Puts `text` in place of [start, end), which lie within the text, and
    // leaves a collapsed caret right after it, with nothing being composed.
    virtual void replaceRange(int start, int end, const QString& text) = 0;
    // Empty text, no selection, nothing being composed.
    virtual void clearText() = 0;
    // The keyboard focus goes to the input.
    virtual void focusInput() = 0;
};

}  // namespace zelvora::messaging
