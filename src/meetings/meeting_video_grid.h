#pragma once

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "ui/accessibility.h"
#include "ui/enums.h"

class QLabel;
class QGridLayout;
class QPushButton;

namespace zelvora::rtc {
class RtcVideoView;
}

namespace zelvora::meetings {

class MeetingTRTC;

// Columns of the video grid for `tiles` tiles in a window of class `mode`.
[[nodiscard]] int meetingGridColumns(ui::LayoutMode mode, int tiles);
// Width to height of each tile: 4:3 for a lone tile, else square.
[[nodiscard]] double meetingTileAspect(int tiles);
// The name a remote tile shows: the known display name, else "用户" and the
// last four characters of the id.
[[nodiscard]] QString meetingTileName(const QHash<QString, QString>& displayNames,
                                      const QString& userId);

// One tile: a video view with the camera-off placeholder over it. A remote
// tile's actions are one press away for assistive technology too.
class MeetingVideoTile : public QWidget, public ui::AccessibleControl {
    Q_OBJECT
public:
    explicit MeetingVideoTile(QWidget* parent = nullptr);
    [[nodiscard]] rtc::RtcVideoView* view() const { return view_; }
    void setPlaceholder(bool shown, const QString& name);
    [[nodiscard]] bool placeholderShown() const;
    [[nodiscard]] QString placeholderName() const;

    // The hover overlay of a remote tile: the name, the host's microphone
    // button and the listen button.
    void setOverlay(QWidget* overlay);
    [[nodiscard]] QWidget* overlay() const { return overlay_; }
    [[nodiscard]] bool hovered() const { return hovered_; }
    void setHovered(bool hovered);
    // A remote tile offers its actions: a long press on a narrow window, and
    // Enter, Space or the menu key when it has the keyboard focus.
    void setActionsEnabled(bool enabled);

    [[nodiscard]] QAccessible::Role accessibleRole() const override;
    [[nodiscard]] QStringList accessibleActionNames() const override;
    void doAccessibleAction(const QString& name) override;

Q_SIGNALS:
    void actionsRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QWidget* overlay_ = nullptr;
    bool hovered_ = false;
    bool pointerInside_ = false;
    bool actionsEnabled_ = false;
    class QTimer* longPress_ = nullptr;
    QPoint pressAt_;
    rtc::RtcVideoView* view_ = nullptr;
    QWidget* placeholder_ = nullptr;
    QLabel* name_ = nullptr;
};

// The conference stage: the local tile, the "正在共享屏幕" tile while the
// user shares, and one recycled tile per remote user in first-appearance order.
class MeetingVideoGrid : public QWidget {
    Q_OBJECT
public:
    explicit MeetingVideoGrid(MeetingTRTC& room, QWidget* parent = nullptr);
    // The host may mute others for the room; the meeting the frames name.
    void setHost(bool isHost, const QString& meetingId);
    // A live room's host sees only the own camera, filling the stage.
    void setLive(bool live);

    [[nodiscard]] MeetingVideoTile* localTile() const { return local_; }
    [[nodiscard]] QWidget* shareTile() const { return share_; }
    [[nodiscard]] MeetingVideoTile* remoteTile(const QString& userId) const {
        return remote_.value(userId);
    }
    // The tiles in grid order.
    [[nodiscard]] QList<QWidget*> tiles() const;
    [[nodiscard]] int columns() const { return columns_; }
    // The participant action sheet of a remote tile: the host's microphone
    // action, the listen action and "取消", decided when it opens.
    QCoro::Task<void> openTileSheet(QString userId);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void refreshNames();
    void placeTiles();
    QWidget* buildOverlay(MeetingVideoTile* tile, const QString& userId);

    bool isHost_ = false;
    bool live_ = false;
    QString meetingId_;

    MeetingTRTC& room_;
    MeetingVideoTile* local_ = nullptr;
    QWidget* share_ = nullptr;
    QHash<QString, MeetingVideoTile*> remote_;
    QList<QWidget*> order_;
    int columns_ = 1;
};

}  // namespace zelvora::meetings
