#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;
class QWidget;

namespace zelvora::render {

// What lies under a point of a text body.
struct TextHit {
    enum class Kind { none, link, codeCopy, codeBody };
    Kind kind = Kind::none;
    QString href;        // link target
    int codeBlock = -1;  // index of the code block
};

// One interactive element of a body, in reading order: what the keyboard
// walks and a screen reader names.
struct TextElement {
    TextHit hit;
    QRectF rect;   // in body coordinates
    QString name;  // accessible name
};

// Per-paint state owned by the view showing the body.
struct TextPaintState {
    int hoveredElement = -1;
    int focusedElement = -1;
    qsizetype selectionStart = -1;  // plain text selection, when selectable
    qsizetype selectionEnd = -1;
    QColor selectionColor;
};

// A laid-out text body: linkified plain text or a markdown view. Built once
// per message and width without any widget, painted by whoever shows it.
class TextBody {
public:
    virtual ~TextBody() = default;

    // Lays the body out for at most `maxWidth` and returns the size it takes
    // (shrunk to its content).
    virtual QSizeF layout(double maxWidth) = 0;
    virtual QSizeF size() const = 0;
    virtual void paint(QPainter& painter, QPointF topLeft, const TextPaintState& state) = 0;
    [[nodiscard]] virtual TextHit hitTest(QPointF local) const = 0;
    [[nodiscard]] virtual QList<TextElement> elements() const = 0;
    [[nodiscard]] virtual QString plainText() const = 0;
    [[nodiscard]] virtual bool isMarkdown() const = 0;
    // Plain text offers selection; the markdown view does not.
    [[nodiscard]] virtual bool selectable() const { return false; }
    // Text position under a point, for selection; -1 when not selectable.
    [[nodiscard]] virtual qsizetype cursorAt(QPointF) const { return -1; }
    // Scrolls a code block under `local` sideways; false when none is there.
    virtual bool scrollSideways(QPointF, double) { return false; }
    // Emits when something drawn changes by itself (a copy mark resetting).
    virtual QObject* changeNotifier() { return nullptr; }
    // Carries out a tap on `hit`; `context` places pages and toasts.
    virtual void activate(const TextHit& hit, QWidget* context);
};

}  // namespace zelvora::render
