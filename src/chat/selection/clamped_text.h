#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace zelvora::chat {

// Plain text of at most `maxLines` wrapped lines, the last one ending in an
// ellipsis when the text goes on. Its height follows its width.
class ClampedText : public QWidget {
    Q_OBJECT
public:
    explicit ClampedText(int maxLines, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    void setColor(const QColor& color);
    // The lines as drawn for the current width.
    [[nodiscard]] QStringList shownLines() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    [[nodiscard]] QStringList linesFor(int width) const;

    int maxLines_;
    QString text_;
    QColor color_;
};

}  // namespace zelvora::chat
