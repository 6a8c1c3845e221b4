#pragma once

#include <QCoroTask>
#include <QImage>
#include <QJsonObject>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QVariant>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>

#include "render/menu_model.h"
#include "render/painted_controls.h"

namespace zelvora::render {

class BubbleHost;

// The menu's result: nothing, {"action": "reply" | "multiselect"},
// {"action": "remove_local", "messageId"}, or the text "asr_failed".
using MenuResult = QVariant;
using MenuResultHandler = std::function<void(const MenuResult&)>;

struct MessageMenuInputs {
    QJsonObject message;
    QPointF bubbleOrigin;  // window coordinates
    QSizeF bubbleSize;
    bool isMe = false;
    QPixmap bubbleCopy;
    QString conversationId;
    QString voiceUrl;  // voice messages only
    QString messageId;
    MenuResultHandler onResult;
    bool canPin = false;
    QSet<QString> pinnedMessageIds;
    std::function<void(const QString&)> onPin;
    std::function<void(const QString&)> onUnpin;
    std::optional<QPointF> pointerPosition;  // window position of a right click
};

// The context menu of one message: the window blurred and dimmed behind
// it, the bubble drawn again in place, and a card of actions beside it. It
// carries out recall, forward, delete, copy, favourite sticker,
// speech-to-text, report and pin itself and reports only reply,
// multi-select, local removal and a failed transcription.
class MessageActionMenu : public QWidget, public PaintedControls {
    Q_OBJECT
public:
    static constexpr int kOpenMs = 250;
    static constexpr int kCloseMs = 200;

    // `window` is the widget the menu covers (its snapshot is taken now).
    MessageActionMenu(MessageMenuInputs inputs, BubbleHost* host, QWidget* window,
                      QWidget* parent = nullptr);
    ~MessageActionMenu() override;

    const MessageMenuInputs& inputs() const { return in_; }
    const QList<MenuItem>& items() const { return items_; }
    QStringList labels() const;
    const CardPlacement& placement() const { return placement_; }
    QRectF cardRect() const;
    QRectF itemRect(int index) const;  // widget coordinates
    bool busy() const { return busy_; }
    bool wide() const { return wide_; }
    double progress() const { return t_; }
    bool reported() const { return reported_; }
    const QImage& backdrop() const;

    // Where the keyboard goes back to when the menu starts closing (the
    // bubble sets the focus of the moment it opened the menu).
    void setFocusReturn(QWidget* widget) { focusReturn_ = widget; }

    // Closes at once (`immediate`) or after the closing animation, and then
    // reports `result`, once, while the menu is still shown.
    void dismissMessageMenu(const MenuResult& result = {}, bool immediate = false);
    // Carries out the item with `label`.
    void onMessageMenuAction(const QString& label);

    // The frames the menu sends.
    static void sendMessageRecall(BubbleHost& host, const QString& messageId);
    static void sendMessageForward(BubbleHost& host, const QString& messageId,
                                   const QString& toConversationId);

    // PaintedControls: the items.
    int controlCount() const override { return static_cast<int>(items_.size()); }
    QString controlName(int index) const override;
    QAccessible::Role controlRole(int) const override { return QAccessible::MenuItem; }
    QRect controlRect(int index) const override { return itemRect(index).toAlignedRect(); }
    bool controlEnabled(int index) const override;
    int focusedControl() const override { return focused_; }
    void activateControl(int index) override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool focusNextPrevChild(bool next) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void rebuildItems();
    void place();
    int itemAt(QPointF pos) const;
    double itemHeight() const;
    double contentHeight() const;
    void setHovered(int index);
    QCoro::Task<void> transcribe();
    void giveFocusBack();
    void releaseSnapshot();

    MessageMenuInputs in_;
    QPointer<QWidget> window_;
    QPointer<QWidget> focusReturn_;
    BubbleHost* host_;
    QImage snapshot_;  // the window as it was when the menu opened
    mutable QImage backdrop_;
    QList<MenuItem> items_;
    CardPlacement placement_;
    bool wide_ = false;
    bool dark_ = false;
    bool busy_ = false;
    bool reported_ = false;
    bool closing_ = false;
    MenuResult pending_;
    QVariantAnimation anim_;
    double t_ = 0;
    QVariantAnimation hoverAnim_;
    int hovered_ = -1;
    double hoverT_ = 0;
    int focused_ = -1;
    double scroll_ = 0;
    bool pressedOnBackdrop_ = false;
};

}  // namespace zelvora::render
