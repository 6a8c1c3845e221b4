#pragma once

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <memory>
#include <optional>

#include "render/bubble_layout.h"
#include "render/bubble_painter.h"
#include "render/message_action_menu.h"
#include "render/painted_controls.h"

namespace zelvora::render {

class BubbleHost;

// The live view of one message: the recall notice, the system notice or the
// message row (avatar, sender line, content, delivery status), with press
// feedback, the selection checkbox, the action menu and every tap. It paints
// from a BubbleLayout; a list makes live bubbles only for the rows on screen
// (or the row under interaction) and paints the others from the same
// layouts, so a conversation of 100k messages never holds a widget each.
class MessageBubble : public QWidget, public PaintedControls {
    Q_OBJECT
public:
    static constexpr int kPressMs = 150;
    static constexpr int kHighlightMs = 500;
    static constexpr int kCheckboxMs = 150;
    static constexpr int kLongPressMs = 500;
    static constexpr double kPressedScale = 0.92;

    MessageBubble(BubbleInputs inputs, BubbleHost* host, QWidget* parent = nullptr);
    ~MessageBubble() override;

    void setInputs(BubbleInputs inputs);
    const BubbleInputs& inputs() const { return in_; }
    BubbleHost* host() const { return host_; }

    // The layout for the current width (built on demand).
    BubbleLayout& bubbleLayout() const;
    // What a screen reader reads: the notice, or sender, content and status.
    QString shownText() const;
    double pressScale() const { return pressScale_; }
    MessageActionMenu* menu() const { return menu_; }
    // A press is held and its long-press timer has not fired yet.
    bool longPressPending() const { return longPress_.isActive(); }
    QString selectedText() const;

    // Opens the action menu; a right click passes its global position.
    void showMessageMenu(std::optional<QPoint> globalPointer = std::nullopt);

    // Rects in widget coordinates, for pointer and keyboard users alike.
    QRect avatarRect() const;
    QRect contentRect() const;
    QRect statusMarkRect() const;
    QRect checkboxRect() const;
    // Centre of the nth content element of `kind` (links, quote, call...).
    std::optional<QPoint> contentElementCentre(ContentHit::Kind kind, int nth = 0) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // PaintedControls: checkbox, avatar, the content's links and controls,
    // the resend mark.
    int controlCount() const override;
    QString controlName(int index) const override;
    QAccessible::Role controlRole(int index) const override;
    QRect controlRect(int index) const override;
    std::optional<bool> controlChecked(int index) const override;
    int focusedControl() const override { return focused_; }
    // Whether the focus is drawn: it has the focus and the keyboard brought
    // it there (a click focuses the bubble without a ring).
    [[nodiscard]] bool focusVisible() const { return hasFocus() && keyboardFocus_; }
    void activateControl(int index) override;

Q_SIGNALS:
    // The layout changed height (new inputs or a body that grew).
    void heightChanged();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private Q_SLOTS:
    void onContentChanged();

private:
    struct Control {
        enum Kind { checkbox, avatar, content, resend } kind;
        int contentIndex = -1;
    };
    QList<Control> controls() const;
    void invalidateLayout();
    void hookLayout() const;
    void runPress(bool forward);
    void handleTap(QPointF pos);
    void avatarTap();
    void mentionFromAvatar();
    void onMenuResult(const MenuResult& result);
    void showTextMenu(QPoint globalPos);
    int contentElementAt(QPointF pos) const;
    bool onAvatar(QPointF pos) const;
    TextBody* selectable(QPointF* origin = nullptr) const;
    ContentPaintState contentState() const;
    void animateTo(const BubbleInputs& before);

    BubbleInputs in_;
    BubbleHost* host_;
    mutable std::unique_ptr<BubbleLayout> layout_;
    mutable int layoutWidth_ = -1;
    mutable bool layoutDark_ = false;
    mutable QMetaObject::Connection contentHook_;
    mutable QHash<int, int> heights_;
    QString markKey_;  // the delivery mark last shown

    QVariantAnimation press_;
    double pressScale_ = 1.0;
    QVariantAnimation highlight_;
    QColor rowFill_;
    QVariantAnimation checkbox_;
    double checkboxT_ = -1;
    QVariantAnimation statusSwitch_;
    double statusT_ = 1.0;
    QVariantAnimation spinner_;
    double spinnerAngle_ = 0;

    QTimer longPress_;
    bool pressed_ = false;
    bool longPressed_ = false;
    bool pressOnAvatar_ = false;
    bool contentDrag_ = false;  // the press grabbed a part of the content
    QPointF pressPos_;
    bool selecting_ = false;
    qsizetype selAnchor_ = -1;
    qsizetype selStart_ = -1;
    qsizetype selEnd_ = -1;
    int hovered_ = -1;
    int focused_ = -1;
    bool keyboardFocus_ = false;
    QPointer<MessageActionMenu> menu_;
};

}  // namespace zelvora::render
