#pragma once

#include <QColor>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QTextLayout>
#include <memory>
#include <optional>

#include "render/code_highlighter.h"

class QPainter;
class QWidget;

namespace zelvora::render {

// A fenced code block inside a markdown view: language label, copy control
// and the highlighted code, scrolled sideways when wider than its room.
// Painted by the view that shows the message; it holds only its own state
// (the copy mark and the sideways offset).
class CodeBlockView : public QObject {
    Q_OBJECT
public:
    static constexpr int kCopiedResetMs = 2000;

    CodeBlockView(QString code, std::optional<QString> language, const HighlightTheme& theme,
                  QColor background, QColor foreground, bool dark);

    QString code() const { return code_; }
    std::optional<QString> language() const { return language_; }
    // The header label: the language in upper case, or empty.
    QString label() const;
    // The code as drawn: tabs as 8 spaces.
    QString displayText() const { return display_; }
    bool copied() const { return copied_; }
    bool dark() const { return dark_; }
    QColor background() const { return background_; }
    QColor foreground() const { return foreground_; }
    bool highlighted() const { return highlighted_; }

    // The size for at most `availableWidth`: the natural width of the code
    // (and header), capped. Heights depend on the line count only.
    QSizeF sizeFor(double availableWidth) const;
    // Parts in block coordinates for a block of `size`.
    QRectF copyRect(QSizeF size) const;
    QRectF bodyRect(QSizeF size) const;
    // Widest line of the code, for the sideways scroll range.
    double contentWidth() const;

    void paint(QPainter& painter, const QRectF& rect, bool copyHovered, bool copyFocused);

    // Sideways scroll of the code body.
    double scrollX() const { return scrollX_; }
    void scrollBy(double dx, double viewWidth);

    // The copy control: puts the code on the clipboard, shows "已复制" and a
    // toast near `context`, and resets the mark 2 s after this tap.
    void copy(QWidget* context);

Q_SIGNALS:
    void changed();

private:
    void ensureLayout() const;
    void ensureHighlight();

    QString code_;
    std::optional<QString> language_;
    QString display_;
    const HighlightTheme& theme_;
    QColor background_;
    QColor foreground_;
    bool dark_;
    bool copied_ = false;
    bool highlighted_ = false;
    double scrollX_ = 0;
    mutable std::unique_ptr<QTextLayout> layout_;
    mutable double contentWidth_ = 0;
    mutable int lineCount_ = 0;
};

}  // namespace zelvora::render
