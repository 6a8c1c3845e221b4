#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

namespace zelvora::ui {
class HoverState;
}

namespace zelvora::app {

// The draggable strip between the list pane and the detail pane: 6 wide with
// a centred line, 3 wide in the accent colour at 60 % while hovered or
// dragged (150 ms), otherwise 0.5 wide in the given colour.
class SplitPaneDivider : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 6;
    static constexpr int kAnimationMs = 150;

    explicit SplitPaneDivider(QColor lineColor, QWidget* parent = nullptr);
    ~SplitPaneDivider() override;
    void setActive(bool active);
    bool isActive() const { return active_; }
    bool isHovered() const;
    bool isHighlighted() const { return active_ || isHovered(); }
    // The line now: width and colour (mid-animation values while it runs).
    double lineWidth() const;
    QColor lineColor() const;

Q_SIGNALS:
    void dragStarted();
    // Horizontal movement since the previous update, in logical pixels.
    void dragUpdated(double dx);
    void dragEnded();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void animateTo(bool highlighted);

    QColor color_;
    ui::HoverState* hover_;
    QVariantAnimation anim_;
    double t_ = 0;  // 0 plain, 1 highlighted
    bool active_ = false;
    bool dragging_ = false;
    double lastX_ = 0;
};

// Rail, list pane, divider and detail pane in a row. The list takes
// round(available × fraction), available being the width less 64 and the
// divider, the fraction held within [minimum ÷ available, max]; a width whose
// available part is no more than the minimum shows only rail and list. The
// fraction lives here only: dragging changes it, a change of the minimum
// (the window crossing between tablet and desktop) keeps it.
class SplitPane : public QWidget {
    Q_OBJECT
public:
    static constexpr double kRailAllowance = 64;

    SplitPane(QWidget* rail, QWidget* listPane, QWidget* detailPane, double initialFraction,
              double minListWidth, double maxFraction = 0.5, QWidget* parent = nullptr);

    // The initial fraction and minimum list width of the window's current
    // form, asked on every layout: the minimum follows the form, the initial
    // fraction counts only for the first layout.
    struct Form {
        double initialFraction;
        double minListWidth;
    };
    void setFormResolver(std::function<Form()> resolver) { resolver_ = std::move(resolver); }

    QWidget* rail() const { return rail_; }
    QWidget* listPane() const { return list_; }
    QWidget* detailPane() const { return detail_; }
    SplitPaneDivider* divider() const { return divider_; }
    // Puts `page` in the list pane; the previous page is deleted.
    void setListPane(QWidget* page);

    // The initial fraction until the first layout.
    double fraction() const { return fraction_ < 0 ? initialFraction_ : fraction_; }
    double minListWidth() const { return minListWidth_; }
    void setMinListWidth(double w);
    bool isDragging() const { return dragging_; }

    // The list width for a pane `width` wide (no list split: -1).
    [[nodiscard]] static int listWidthFor(double width, double fraction, double minListWidth,
                                          double maxFraction);
    int listWidth() const { return list_ ? list_->width() : 0; }
    bool isSplit() const { return divider_->isVisible(); }

    // The divider's callbacks.
    void beginDrag();
    void dragBy(double dx);
    void endDrag();

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;

private:
    void relayout();

    QPointer<QWidget> rail_;
    QPointer<QWidget> list_;
    QPointer<QWidget> detail_;
    SplitPaneDivider* divider_;
    std::function<Form()> resolver_;
    double initialFraction_;
    double fraction_ = -1;  // unset until the first layout
    double minListWidth_;
    double maxFraction_;
    double lastAvailable_ = 0;
    bool dragging_ = false;
};

// The detail pane with nothing opened: "选择一个聊天开始对话" beside the
// chats tab; the other tabs show the bare pane, as that hint is not theirs.
class EmptyDetailPlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit EmptyDetailPlaceholder(QWidget* parent = nullptr);
    static QString text() { return QStringLiteral("选择一个聊天开始对话"); }
    void setShowsHint(bool shows);
    bool showsHint() const { return showsHint_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    bool showsHint_ = true;
};

}  // namespace zelvora::app
