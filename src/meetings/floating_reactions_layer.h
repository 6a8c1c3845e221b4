#pragma once

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QSizeF>
#include <QWidget>
#include <functional>

class QTimer;

namespace zelvora::meetings {

class MeetingEmojiService;
struct EmojiReaction;

// One reaction on its way up: its size (24 to 36 design units), its place in
// the right third of the area (0..1) and how far it sways (8 to 20 px).
struct FloatingReaction {
    QString id;
    QString emoji;
    double size = 24;
    double xFraction = 0;
    double sway = 8;
    qint64 startMs = 0;
};

// Where a floating reaction stands at `t` (0..1 of its rise) in an area of
// `area`: its top left corner, its opacity and its font size in pixels.
struct FloatingPose {
    QPointF topLeft;
    double opacity = 1;
    double fontPx = 24;
};
[[nodiscard]] FloatingPose floatingPoseAt(const FloatingReaction& r, double t, QSizeF area);

// The room's reactions floating up over the stage. It covers its parent, lets
// every press and movement through to what lies beneath, is nothing to a
// screen reader, and paints its (at most 10) emojis itself. Each rises for
// 2.5 s, then leaves the layer and the service's list; reactions that come
// while the layer is hidden do not float.
class FloatingReactionsLayer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxItems = 10;
    static constexpr int kRiseMs = 2500;
    static constexpr int kFrameMs = 16;

    explicit FloatingReactionsLayer(MeetingEmojiService& service, QWidget* parent = nullptr);

    [[nodiscard]] const QList<FloatingReaction>& items() const { return items_; }
    // Uniform in [0, 1); by default the process's random generator.
    void setRandomSource(std::function<double()> random) { random_ = std::move(random); }
    // Ends the items whose rise is over and repaints; the frame timer calls it.
    void tick();
    // Floats `reaction` now (when the layer is shown).
    void add(const EmojiReaction& reaction);

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Emojis are drawn once at this size and scaled to each item's.
    static constexpr int kGlyphPx = 72;
    [[nodiscard]] const QPixmap& glyph(const QString& emoji);

    MeetingEmojiService& service_;
    QList<FloatingReaction> items_;
    std::function<double()> random_;
    QTimer* frames_ = nullptr;
    QHash<QString, QPixmap> glyphs_;
};

}  // namespace zelvora::meetings
