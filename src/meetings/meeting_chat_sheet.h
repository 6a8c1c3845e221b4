#pragma once

#include <QAbstractButton>
#include <QCoroTask>
#include <QPlainTextEdit>
#include <QWidget>

class QLabel;
class QListView;
class QStackedWidget;
class QVariantAnimation;

namespace zelvora::meetings {

class MeetingChatService;
class MeetingChatModel;

// The chat's input: grows from one to three lines and then scrolls, holds at
// most 200 characters (what does not fit is not taken), and Enter asks to
// send (Shift+Enter starts a new line).
class MeetingChatInput : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 200;
    static constexpr int kMaxLines = 3;
    explicit MeetingChatInput(QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }
    // Lines the text takes now, from 1 to kMaxLines.
    [[nodiscard]] int shownLines() const;

Q_SIGNALS:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void keepWithinLimit(int position, int added);
    void fitHeight();
    bool trimming_ = false;
};

// The square blue send button with its paper plane.
class MeetingChatSendButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit MeetingChatSendButton(QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};

// The in-room chat of a meeting: "会议聊天" with the message count, the
// messages (or "暂无消息"), and the input bar. Going away closes the chat
// service's panel flag.
class MeetingChatPanel : public QWidget {
    Q_OBJECT
public:
    // On the process-wide chat service, the user being the preference "userId".
    explicit MeetingChatPanel(QString meetingId, QWidget* parent = nullptr);
    MeetingChatPanel(MeetingChatService& service, QString meetingId, QString myUserId,
                     QWidget* parent = nullptr);
    ~MeetingChatPanel() override;
    [[nodiscard]] const QString& meetingId() const { return meetingId_; }

    [[nodiscard]] QLabel* countLabel() const { return count_; }
    [[nodiscard]] QLabel* emptyLabel() const { return empty_; }
    [[nodiscard]] QListView* listView() const { return list_; }
    [[nodiscard]] MeetingChatModel* model() const { return model_; }
    [[nodiscard]] MeetingChatInput* input() const { return input_; }
    [[nodiscard]] QAbstractButton* sendButton() const { return send_; }
    // The list is on its way to its end (its 200 ms scroll).
    [[nodiscard]] bool scrollingToEnd() const;

    static constexpr int kScrollMs = 200;

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void refresh();
    void submit();
    void followEnd();
    void scrollToEnd();

    MeetingChatService& service_;
    QString meetingId_;
    MeetingChatModel* model_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* empty_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QListView* list_ = nullptr;
    MeetingChatInput* input_ = nullptr;
    MeetingChatSendButton* send_ = nullptr;
    QVariantAnimation* scroll_ = nullptr;
    bool following_ = false;
    bool followQueued_ = false;
    bool retryQueued_ = false;
};

// The frame of the in-room chat as a bottom sheet: as wide as the sheet and
// 0.55 of the window's current height.
class MeetingChatSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr double kHeightShare = 0.55;
    explicit MeetingChatSheet(QString meetingId, QWidget* parent = nullptr);
    MeetingChatSheet(MeetingChatPanel* panel, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    MeetingChatPanel* panel() const { return panel_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    MeetingChatPanel* panel_;
};

// Opens the chat sheet of a meeting: the panel counts as open (its unread
// count back to 0) until the sheet closes, however it closes.
QCoro::Task<void> openMeetingChatSheet(QWidget* context, QString meetingId);

}  // namespace zelvora::meetings
