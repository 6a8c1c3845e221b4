#pragma once

#include <QPlainTextEdit>
#include <functional>

#include "messaging/input_controller.h"

namespace zelvora::chat {

// The composer's multi-line input ("发送消息..."). Enter goes through
// handleComposerKey before the input inserts anything; every paste (keys,
// context menu) is handed to the page's paste flow instead of inserting the
// clipboard itself; drops go to the page's drop target. The message state's
// send paths read and edit it through InputController.
class ComposerInput : public QPlainTextEdit, public messaging::InputController {
    Q_OBJECT
public:
    explicit ComposerInput(QWidget* parent = nullptr);

    [[nodiscard]] QString text() const override { return toPlainText(); }
    [[nodiscard]] int selectionStart() const override { return textCursor().selectionStart(); }
    [[nodiscard]] int selectionEnd() const override { return textCursor().selectionEnd(); }
    void replaceRange(int start, int end, const QString& text) override;
    void clearText() override;
    void focusInput() override { setFocus(Qt::OtherFocusReason); }

    // An input method is composing (its preedit text is not empty).
    [[nodiscard]] bool composing() const { return composing_; }
    // Replaces the whole value at once: `text`, a collapsed caret at `caret`
    // (below 0: none is placed, the caret stays at the start), no composition.
    void setWholeValue(const QString& text, int caret);
    // Derives the text size from the screen and font scale of the moment.
    void applyFont();
    // Sees key presses before anything else; true when it took the key (the
    // mention picker's navigation).
    std::function<bool(QKeyEvent*)> keyFilter;

Q_SIGNALS:
    void sendRequested();
    void pasteRequested();
    void tapped();
    void focusGained();

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    bool composing_ = false;
};

// The paste keys of the page: Ctrl+V, Cmd+V (Meta on this platform) and the
// platform's own paste sequence.
[[nodiscard]] bool isPasteKey(const QKeyEvent* e);

}  // namespace zelvora::chat
