/*
 * Turns key presses, input-method events, clicks and pastes in a multi-line text box into signals,
 * and lets other code edit the text. A key press meets keyFilter first, then the paste check, then
 * handleComposerKey; what all three leave goes to QPlainTextEdit. The flag composing_ ties the
 * paths together: inputMethodEvent sets it, the programmatic edits clear it, and keyPressEvent
 * hands it to the send decision.
 */
#include "chat/composer/composer_input.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <algorithm>

#include "chat/composer/composer_keys.h"
#include "ui/tokens.h"

namespace zelvora::chat {

bool isPasteKey(const QKeyEvent* e) {
    if (e->matches(QKeySequence::Paste)) return true;
    // The keypad flag is masked out, then the modifiers must be exactly Ctrl or Meta: Ctrl+Shift+V
    // passes only if the platform's own sequence matched above.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    return e->key() == Qt::Key_V && (mods == Qt::ControlModifier || mods == Qt::MetaModifier);
}

ComposerInput::ComposerInput(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("ComposerInput"));
    setPlaceholderText(QStringLiteral("发送消息..."));
    setAccessibleName(QStringLiteral("发送消息"));
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(true);
    setAcceptDrops(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont f = font();
    // Emoji from the colour font before any plain font that also has them.
    f.setFamilies(appFontFamilies() + QStringList{QStringLiteral("Noto Color Emoji"),
                                                  QStringLiteral("Apple Color Emoji")});
    setFont(f);
    applyFont();
    document()->setDocumentMargin(8);
}

void ComposerInput::applyFont() {
    QFont f = font();
    // QFont needs a pixel size above 0, hence the floor of 1.
    f.setPixelSize(std::max(1, qRound(TextStyle{15}.pixelSize())));
    setFont(f);
}

void ComposerInput::setWholeValue(const QString& text, int caret) {
    composing_ = false;
    QTextCursor c(document());
    // The edit block makes selecting and inserting one undo step.
    c.beginEditBlock();
    c.select(QTextCursor::Document);
    c.insertText(text);
    c.endEditBlock();
    QTextCursor placed(document());
    // characterCount() includes the closing paragraph separator, so the last valid position is one
    // less: for "abc" it is 4, a caret of 10 lands at 3 and -1 at 0.
    placed.setPosition(std::clamp(caret, 0, int(document()->characterCount()) - 1));
    setTextCursor(placed);
}

void ComposerInput::replaceRange(int start, int end, const QString& text) {
    composing_ = false;
    QTextCursor c = textCursor();
    // The first call drops any selection, the second extends from it, so insertText replaces start
    // to end, or just inserts when both are equal. Neither is clamped here.
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    c.insertText(text);
    setTextCursor(c);
}

void ComposerInput::clearText() {
    composing_ = false;
    clear();
}

bool ComposerInput::event(QEvent* e) {
    // Tab moves the focus before keyPressEvent would see it; while the
    // mention list is open it picks the current entry instead.
    if (e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() == Qt::Key_Tab && keyFilter && keyFilter(key)) {
            e->accept();
            return true;
        }
    }
    return QPlainTextEdit::event(e);
}

void ComposerInput::keyPressEvent(QKeyEvent* e) {
    if (keyFilter && keyFilter(e)) return;
    if (isPasteKey(e)) {
        e->accept();
        Q_EMIT pasteRequested();
        return;
    }
    const ComposerKey key{!e->isAutoRepeat(), e->key(), e->modifiers(), composing_, toPlainText()};
    switch (handleComposerKey(key)) {
        case KeyVerdict::send:
            e->accept();
            Q_EMIT sendRequested();
            return;
        case KeyVerdict::handled:
            e->accept();
            return;
        case KeyVerdict::ignored:
            break;
    }
    QPlainTextEdit::keyPressEvent(e);
}

void ComposerInput::inputMethodEvent(QInputMethodEvent* e) {
    // A commit arrives with an empty preedit and so ends the composition.
    composing_ = !e->preeditString().isEmpty();
    QPlainTextEdit::inputMethodEvent(e);
}

void ComposerInput::mousePressEvent(QMouseEvent* e) {
    Q_EMIT tapped();
    QPlainTextEdit::mousePressEvent(e);
}

void ComposerInput::focusInEvent(QFocusEvent* e) {
    QPlainTextEdit::focusInEvent(e);
    Q_EMIT focusGained();
}

bool ComposerInput::canInsertFromMimeData(const QMimeData* source) const {
    // Accepts content without text too, so that a paste of pictures or files reaches
    // insertFromMimeData.
    return source != nullptr;
}

void ComposerInput::insertFromMimeData(const QMimeData*) {
    // The context menu's paste: pictures and files are sent, text is capped.
    Q_EMIT pasteRequested();
}

}  // namespace zelvora::chat
