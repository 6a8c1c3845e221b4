#pragma once

#include <QColor>
#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>

namespace zelvora::ui {

// A modal layer on the window's overlay: a barrier over every page (the
// pages stay visible below it) holding one content widget. It closes once,
// by close(), by a tap on the barrier or Escape when allowed, or by its own
// gesture (a sheet's downward drag), and then reports `finished` and removes
// itself. The overlay owns it; the content is its child.
class ModalLayer : public QWidget {
    Q_OBJECT
public:
    explicit ModalLayer(QWidget* content, QWidget* parent = nullptr);
    ~ModalLayer() override;

    QWidget* content() const { return content_; }

    // A tap outside the content closes the layer (without a result).
    void setBarrierDismissible(bool on) { barrierDismissible_ = on; }
    bool barrierDismissible() const { return barrierDismissible_; }
    // Escape closes the layer (without a result).
    void setEscapeDismissible(bool on) { escapeDismissible_ = on; }
    bool escapeDismissible() const { return escapeDismissible_; }
    // A tap on the content that no control takes closes it too (menus).
    void setContentTapCloses(bool on) { contentTapCloses_ = on; }
    void setBarrierColor(const QColor& c) {
        barrier_ = c;
        update();
    }
    // Where the content goes inside the layer's rect; by default centred at
    // its size hint.
    using Placement = std::function<QRect(const QRect& area, const QWidget* content)>;
    void setPlacement(Placement placement) { placement_ = std::move(placement); }

    // Where the keyboard goes back to when the layer closes (showModal sets
    // the window's focus of the moment).
    void setFocusReturn(QWidget* widget) { focusReturn_ = widget; }

    bool isClosed() const { return closed_; }
    // Closes with `result`; later calls do nothing.
    void close(const QVariant& result = {});

    // The layer around `w` (w itself or one of its ancestors), or nullptr.
    [[nodiscard]] static ModalLayer* of(const QWidget* w);
    // The newest open layer, or nullptr.
    [[nodiscard]] static ModalLayer* top();

Q_SIGNALS:
    void finished(const QVariant& result);

public:
    // Places the content inside rect(): by the placement when one is set,
    // otherwise centred at its size hint.
    virtual void layoutContent();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* e) override;
    // Tab and Shift+Tab go round the layer's own controls while it is open.
    bool focusNextPrevChild(bool next) override;

private:
    QPointer<QWidget> content_;
    QPointer<QWidget> focusReturn_;
    Placement placement_;
    QColor barrier_{0, 0, 0, 102};
    bool barrierDismissible_ = true;
    bool escapeDismissible_ = true;
    bool contentTapCloses_ = false;
    bool closed_ = false;
    bool pressedOutside_ = false;
};

// Shows `layer` over `context`'s window (its root overlay) with the focus in
// it, and completes with its result once it has closed. A layer that cannot
// be shown (no context) completes at once without a result.
QCoro::Task<QVariant> showModal(QWidget* context, ModalLayer* layer);

// A dialog: `content` centred over a dimmed window.
QCoro::Task<QVariant> showModalDialog(QWidget* context, QWidget* content, bool dismissible);

// How tall a bottom sheet is, as shares of the layer's (the window's) height:
// it opens at `initial` and a drag resizes it between `minimum` and
// `maximum`. Shares are kept inside (0, 1] and minimum <= initial <= maximum.
struct SheetExtent {
    double initial = 0.5;
    double minimum = 0.25;
    double maximum = 1.0;
    [[nodiscard]] SheetExtent normalized() const;
};

// A modal bottom sheet: `content` along the bottom edge, full width, on a
// transparent sheet background. Without an extent it is as high as its size
// hint (it may take more than half of the window); with one, it is that share
// of the window's height and a vertical drag on it (where no control takes the
// press) resizes it between the two limits. A tap above it, Escape or a
// downward drag past its (smallest) height closes it.
class BottomSheetLayer : public ModalLayer {
    Q_OBJECT
public:
    explicit BottomSheetLayer(QWidget* content, QWidget* parent = nullptr);
    BottomSheetLayer(QWidget* content, const SheetExtent& extent, QWidget* parent = nullptr);

    // A drag ends the sheet when it moved down by this share of its height.
    static constexpr double kCloseShare = 0.25;
    // How far the sheet follows the pointer below its height now.
    double dragOffset() const { return dragOffset_; }

    [[nodiscard]] const std::optional<SheetExtent>& extent() const { return extent_; }
    // The share of the window's height the sheet takes now (with an extent).
    [[nodiscard]] double share() const { return share_; }

    void layoutContent() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The sheet's height at rest, in pixels.
    [[nodiscard]] int restingHeight() const;
    [[nodiscard]] int minimumHeight() const;
    // Follows the pointer at scene height `y` during a drag.
    void dragTo(double y);

    std::optional<SheetExtent> extent_;
    double share_ = 0;
    bool dragging_ = false;
    double pressY_ = 0;
    double pressShare_ = 0;
    double dragOffset_ = 0;
};
QCoro::Task<QVariant> showModalBottomSheet(QWidget* context, QWidget* content);

}  // namespace zelvora::ui
