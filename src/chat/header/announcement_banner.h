#pragma once

#include <QWidget>

namespace zelvora::ui {
class GlyphButton;
}
namespace zelvora::chat {

using ui::GlyphButton;

// The group announcement banner under the header: the preview text in an
// amber bar. Its close glyph only asks to hide it; a tap anywhere else on
// the bar (or Enter while it has focus) asks to open the announcements.
class AnnouncementBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 2;

    explicit AnnouncementBanner(QWidget* parent = nullptr);

    // Invisible banners take no room.
    void setContent(bool visible, const QString& text);
    [[nodiscard]] QString text() const { return text_; }
    [[nodiscard]] GlyphButton* closeButton() const { return close_; }
    // The text as painted: at most two lines, the last one elided.
    [[nodiscard]] QStringList shownLines() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void closeRequested();
    void openRequested();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    [[nodiscard]] QRectF textRect(int width) const;
    [[nodiscard]] QStringList linesFor(double width) const;
    [[nodiscard]] QFont textFont() const;

    QString text_;
    GlyphButton* close_;
};

}  // namespace zelvora::chat
