#pragma once

#include <QWidget>

namespace zelvora::ui {
class ElidedLabel;
class GlyphButton;
}

namespace zelvora::chat {

using ui::GlyphButton;

// The quoted message above the input while a reply is being written: an
// accent bar, the sender's name and a one-line summary, and a close glyph.
// Clicks in it leave the keyboard in the input.
class ReplyPreview : public QWidget {
    Q_OBJECT
public:
    explicit ReplyPreview(QWidget* parent = nullptr);

    void setContent(const QString& senderName, const QString& summary);
    // Derives the text sizes from the screen and font scale of the moment.
    void applyFonts();
    [[nodiscard]] QString senderName() const;
    [[nodiscard]] QString summary() const;
    [[nodiscard]] GlyphButton* closeButton() const { return close_; }

Q_SIGNALS:
    void cancelRequested();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    ui::ElidedLabel* name_;
    ui::ElidedLabel* summary_;
    GlyphButton* close_;
};

}  // namespace zelvora::chat
