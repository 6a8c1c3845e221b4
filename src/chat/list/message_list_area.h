#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QVariantAnimation>
#include <QVector>
#include <functional>
#include <optional>

#include "render/bubble_layout.h"

namespace zelvora::messaging {
class ChatMessageState;
class ChatScrollController;
}  // namespace zelvora::messaging

namespace zelvora::render {
class BubbleHost;
class MessageBubble;
}  // namespace zelvora::render

namespace zelvora::chat {

// The scrolling part of the message list: the state's records drawn
// reversed (row 0, the newest, at the bottom; offset 0 is the newest end),
// with their day separators, the new-messages divider and the load-more
// header painted in place, and live bubbles only for the rows on screen,
// taken from a small pool as rows scroll in and out.
//
// Positions are kept as distances from the newest end, so older pages
// added at the far end leave every row on screen where it is; a row that
// changes height, or a new message while the user reads further up, moves
// the offset by the same amount, and at offset 0 the list stays at the
// newest end. Rows never measured count 100 px.
class MessageListArea : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kRowEstimatePx = 100;
    // Spare bubbles kept for rows that scroll in.
    static constexpr int kSparePool = 12;

    // One row as laid out on screen.
    struct Row {
        int index = -1;
        QString key;
        QString messageId;
        std::optional<QString> separator;
        bool divider = false;
        QRect rect;        // the whole row, viewport coordinates
        QRect bubbleRect;  // the bubble, viewport coordinates
        render::MessageBubble* bubble = nullptr;
    };

    MessageListArea(messaging::ChatMessageState& state, render::BubbleHost& host,
                    QWidget* parent = nullptr);
    ~MessageListArea() override;

    void setScrollController(messaging::ChatScrollController* scroll);
    void setMultiSelect(bool on, const QSet<QString>* selectedIds);
    [[nodiscard]] bool multiSelect() const { return multiSelect_; }

    [[nodiscard]] double offset() const { return offset_; }
    [[nodiscard]] double maxOffset() const;
    // Moves the list, clamped to 0 … maxOffset(); a move is told to the
    // scroll controller (paging, divider) like any scroll.
    void setOffset(double offset);
    // Animates the offset; a running animation is replaced.
    void animateOffset(double target, int durationMs, const QEasingCurve& curve);
    // Animates towards a target read again on every frame, so rows measured
    // on the way (they shift the target) still end where it says.
    void animateOffset(std::function<double()> target, int durationMs, const QEasingCurve& curve);
    void stopAnimation();
    [[nodiscard]] QVariantAnimation* animation() { return &anim_; }

    // The row of a record, by "id" or by "seqId"; -1 when not loaded.
    [[nodiscard]] int indexOfId(const QString& messageId) const;
    [[nodiscard]] int indexOfSeq(qint64 seqId) const;
    // Whether the row is laid out with a live bubble now.
    [[nodiscard]] bool isBuilt(int index) const;
    // The offset that centres the row (by its current or estimated height).
    [[nodiscard]] double centringOffset(int index) const;

    [[nodiscard]] const QVector<Row>& rows() const { return rows_; }
    [[nodiscard]] int bubbleCount() const;
    [[nodiscard]] int measuredRowCount() const;
    // The load-more header's rect in viewport coordinates (empty when absent
    // or off screen), and what it shows.
    [[nodiscard]] QRect headerRect() const;
    [[nodiscard]] bool headerShowsSpinner() const;

    // A widget over the list (the jump button) kept in place while the rows
    // move beneath it; it becomes a child of the viewport.
    void addOverlay(QWidget* overlay);

    // Lays out again now (after inputs the view knows have changed).
    void refreshInputs();
    void relayout();

    // The height a separator or the divider adds to its row.
    [[nodiscard]] static int separatorHeight();
    [[nodiscard]] static int dividerHeight();
    [[nodiscard]] static int headerHeight();

Q_SIGNALS:
    void offsetChanged(double offset);
    // A press on the list that no row took.
    void emptyAreaPressed();

protected:
    bool viewportEvent(QEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    struct Anchor {
        QString key;
        double bottomY = 0;
        bool atNewest = false;
    };

    void paintViewport(QPainter& p, const QRect& clip);
    void onAboutToChange();
    void onRowsInserted(int first, int last);
    void onRowsRemoved(int first, int last);
    void onRowsMoved(int from, int to);
    void onDataChanged(int first, int last);
    void rebuildHeights();
    void ensurePrefix() const;
    [[nodiscard]] double contentHeight() const;
    [[nodiscard]] int firstVisibleIndex(double offset) const;
    [[nodiscard]] std::optional<Anchor> anchorNow() const;
    [[nodiscard]] int indexOfKey(const QString& key, int hint) const;
    void syncScrollBar();
    void tellController();
    void queueReachCheck();
    void checkFarEndInReach();
    void updateContext();
    [[nodiscard]] render::BubbleInputs inputsFor(int index) const;
    render::MessageBubble* bubbleFor(const QString& key);
    void releaseBubble(render::MessageBubble* bubble);
    [[nodiscard]] int bubbleWidth() const;
    // Keeps the bubbles among the viewport's children in their order on
    // screen, top to bottom: the order a screen reader walks them in.
    void keepReadingOrder();

    messaging::ChatMessageState& state_;
    render::BubbleHost& host_;
    QPointer<messaging::ChatScrollController> scroll_;

    double offset_ = 0;
    QVector<int> heights_;             // per record, rows newest first
    QVector<bool> measured_;           // height measured at the current width
    QVector<QString> keys_;            // each row's key as last seen
    mutable QVector<qint64> bottoms_;  // distance of each row's bottom from the newest end
    mutable bool prefixDirty_ = true;
    std::optional<Anchor> pending_;
    bool syncingBar_ = false;
    bool inLayout_ = false;
    bool reachCheckQueued_ = false;

    // Row inputs shared by every bubble; `epoch_` moves whenever they change.
    QJsonObject conversation_;
    QSet<QString> pinnedIds_;
    render::MediaList media_;
    int conversationType_ = 0;
    quint64 epoch_ = 1;
    // Moves when the pictures and videos of the list change; only the
    // bubbles that open the viewer read them.
    quint64 mediaEpoch_ = 1;
    quint64 contextSig_ = 0;
    QHash<QString, quint64> revisions_;
    quint64 nextRevision_ = 1;

    bool multiSelect_ = false;
    const QSet<QString>* selectedIds_ = nullptr;

    struct Live {
        render::MessageBubble* bubble = nullptr;
        quint64 revision = 0;
        quint64 epoch = 0;
        quint64 mediaEpoch = 0;
        int width = -1;
    };
    QHash<QString, Live> live_;
    QVector<render::MessageBubble*> spare_;
    QVector<Row> rows_;
    // What the last layout put on screen.
    QHash<QString, Row> lastRows_;
    QRect lastHeader_;
    int paintedOffset_ = 0;
    QList<QPointer<QWidget>> overlays_;

    QVariantAnimation anim_;
    double animStart_ = 0;
    std::function<double()> animTarget_;
    QVariantAnimation spinner_;
    double spinnerAngle_ = 0;
};

}  // namespace zelvora::chat
