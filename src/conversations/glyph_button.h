#pragma once

#include <QAbstractButton>

#include "conversations/list_glyphs.h"

namespace zelvora::conversations {

// A round icon button of the list header; takes focus and acts on
// Space/Enter like any button, and carries its accessible name.
class GlyphButton : public QAbstractButton {
    Q_OBJECT
public:
    GlyphButton(ListGlyph glyph, const QString& accessibleName, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    ListGlyph glyph_;
    bool hovered_ = false;
    // The ring shows for focus that came from the keyboard only.
    bool keyboardFocus_ = false;
};

}  // namespace zelvora::conversations
