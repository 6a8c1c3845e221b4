#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QWidget>

#include "net/ws_types.h"
#include "ui/widgets/shimmer.h"

class QTimer;

namespace zelvora::conversations {

// A full-width strip on the light grey background with an activity
// indicator (or an icon) and a small grey text; zero height when hidden.
class StatusStrip : public QWidget {
    Q_OBJECT
public:
    explicit StatusStrip(QWidget* parent = nullptr);

    // Shows `text` with the spinner, or with the disconnected icon.
    void showText(const QString& text, bool spinning);
    void hideStrip();
    QString text() const { return text_; }
    bool spinning() const { return spinning_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString text_;
    bool spinning_ = false;
    QTimer* spin_ = nullptr;
    QElapsedTimer clock_;
};

// The socket's state: nothing when connected, "连接中..." while connecting,
// "连接已断开" when disconnected.
class ConnectionStatusStrip : public StatusStrip {
    Q_OBJECT
public:
    explicit ConnectionStatusStrip(QWidget* parent = nullptr);
    void setStatus(WsStatus status);
};

// "收取中..." while a server list is awaited (and the store has been read).
class SyncingStrip : public StatusStrip {
    Q_OBJECT
public:
    explicit SyncingStrip(QWidget* parent = nullptr);
    void setState(bool syncing, bool loading);
};

// Eight placeholder rows under a shimmer, while nothing is known yet.
class ConversationListSkeleton : public ui::ShimmerWidget {
    Q_OBJECT
public:
    static constexpr int kRows = 8;
    explicit ConversationListSkeleton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* e) override;
};

// "暂无消息" / "快去添加好友聊天吧" under the chat glyph.
class ConversationListEmptyState : public QWidget {
    Q_OBJECT
public:
    explicit ConversationListEmptyState(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* e) override;
};

}  // namespace zelvora::conversations
