/*
 * Decides whether a key press sends, is swallowed or stays with the input. Composition is tested
 * before the text, so a Return meant for the input method is not swallowed over a blank box.
 */
#include "chat/composer/composer_keys.h"

namespace zelvora::chat {

KeyVerdict handleComposerKey(const ComposerKey& event) {
    if (!event.keyDown) return KeyVerdict::ignored;
    // The keypad's Enter is Qt::Key_Enter: it inserts a line break.
    if (event.key != Qt::Key_Return || event.modifiers.testFlag(Qt::KeypadModifier))
        return KeyVerdict::ignored;
    if (event.modifiers.testFlag(Qt::ShiftModifier)) return KeyVerdict::ignored;
    if (event.composing) return KeyVerdict::ignored;
    if (event.text.trimmed().isEmpty()) return KeyVerdict::handled;
    if (event.text.size() > kMaxMessageLength) return KeyVerdict::handled;
    return KeyVerdict::send;
}

}  // namespace zelvora::chat
