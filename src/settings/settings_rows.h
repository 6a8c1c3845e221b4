#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>

namespace zelvora::settings {

// A button named `name` (its text, object and accessible name) that Tab
// reaches and Space or Enter presses; subclasses paint it.
class PressableButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PressableButton(const QString& name, QWidget* parent = nullptr);
    // The text as painted at the current size: text() itself unless it had
    // to be elided.
    [[nodiscard]] virtual QString shownText() const { return text(); }

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

// One pressable row of a settings card: a tinted 88 × 88 icon tile, the
// title and a grey forward chevron; 0.4 opacity while pressed. `glyph` is a
// single character drawn in the tile.
class SettingsRow : public PressableButton {
    Q_OBJECT
public:
    SettingsRow(const QString& title, const QString& glyph, const QColor& colour,
                QWidget* parent = nullptr);
    // Draws the icon set's `codePoint` in the tile instead of the text glyph.
    void setTileIcon(char32_t codePoint);
    [[nodiscard]] char32_t tileIcon() const { return icon_; }
    // Wide enough for the whole title at the current font.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    [[nodiscard]] QString shownText() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    [[nodiscard]] double chevronSize() const;
    [[nodiscard]] QRectF titleBox() const;

    QString glyph_;
    char32_t icon_ = 0;
    QColor colour_;
};

// A text size of `px` at the user's font scale.
[[nodiscard]] int userTextPx(double px);

// `glyph` (a character of the fonts) drawn centred in a square pixmap of
// `size`, for icon buttons.
[[nodiscard]] QPixmap textGlyphPixmap(const QString& glyph, int size, const QColor& colour);

// The 0.5-high hairline between two rows of a card, starting `indent` design
// units from the left.
[[nodiscard]] QWidget* rowHairline(double indent, QWidget* parent = nullptr);

// A centred pressable text (0.4 opacity while pressed).
class PressableText : public PressableButton {
    Q_OBJECT
public:
    PressableText(const QString& text, const QColor& colour, const QFont& font,
                  QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QColor colour_;
};

}  // namespace zelvora::settings
