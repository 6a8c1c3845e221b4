#pragma once

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include "render/media_item.h"
#include "render/text_body.h"

class QPainter;
class QWidget;

namespace zelvora::render {

class BubbleHost;

// What the content builder hands every body (the bubble's colours and
// facts about the message).
struct ContentInputs {
    QColor fill;
    QColor textColor;
    bool isMe = false;
    bool mentionsMe = false;
    bool dark = false;
    MediaList mediaList;
    // A one-to-one chat's peer by their own name (not the user's remark), for
    // bodies that name the sender of a record that carries no "senderName"
    // (rows read back from the store); empty in groups and outside a chat.
    QString peerName;
};

// What a tap on a content part does.
struct ContentHit {
    enum class Kind { none, text, quote, call, body };
    Kind kind = Kind::none;
    TextHit text;   // for Kind::text
    int part = -1;  // free for bodies of later issues (Kind::body)
    bool operator==(const ContentHit& o) const {
        return kind == o.kind && text.kind == o.text.kind && text.href == o.text.href &&
               text.codeBlock == o.text.codeBlock && part == o.part;
    }
};

// One interactive part of a content view, in reading order.
struct ContentElement {
    ContentHit hit;
    QRectF rect;  // content coordinates
    QString name;
};

struct ContentPaintState {
    int hoveredElement = -1;
    int focusedElement = -1;
    qsizetype selectionStart = -1;
    qsizetype selectionEnd = -1;
};

// Where a tap is carried out.
struct ContentContext {
    QWidget* widget = nullptr;  // places toasts and pages
    BubbleHost* host = nullptr;
    const QJsonObject* message = nullptr;
};

// The laid-out content inside a bubble row, built without any widget. Bodies
// of later issues (images, voice, files, cards...) implement it and register
// with the content builder.
class ContentView {
public:
    virtual ~ContentView() = default;

    virtual QSizeF layout(double maxWidth) = 0;
    virtual QSizeF size() const = 0;
    virtual void paint(QPainter& painter, QPointF topLeft, const ContentPaintState& state) = 0;
    [[nodiscard]] virtual QList<ContentElement> elements() const { return {}; }
    [[nodiscard]] virtual ContentHit hitTest(QPointF) const { return {}; }
    virtual void activate(const ContentHit&, const ContentContext&) {}
    // What a screen reader reads for the content.
    [[nodiscard]] virtual QString accessibleText() const = 0;
    // Text the user can select, with its place in the content; nullptr when
    // nothing is selectable.
    virtual TextBody* selectableText() { return nullptr; }
    [[nodiscard]] virtual QPointF selectableOrigin() const { return {}; }
    // Scrolls a sideways-scrolling part under `local` by `dx`; false when
    // nothing there scrolls.
    virtual bool scrollSideways(QPointF, double) { return false; }
    // Whether a press at `local` grabs a part that follows the pointer (a
    // seek bar); such a press that moves is a drag, not a cancelled tap.
    [[nodiscard]] virtual bool startsDrag(QPointF) const { return false; }
    // The grabbed part follows the pointer to `local`.
    virtual void dragTo(QPointF) {}
    // Emits `changed` (or any signal named so) when it redraws by itself.
    virtual QObject* changeNotifier() { return nullptr; }
};

}  // namespace zelvora::render
