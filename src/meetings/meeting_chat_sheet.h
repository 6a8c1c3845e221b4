#pragma once

#include <QCoroTask>
#include <QWidget>

namespace zelvora::meetings {

// The in-room chat panel of a meeting; a placeholder until the meeting room
// arrives. Going away closes the chat service's panel flag.
class MeetingChatPanel : public QWidget {
    Q_OBJECT
public:
    explicit MeetingChatPanel(qint64 meetingId, QWidget* parent = nullptr);
    ~MeetingChatPanel() override;
    qint64 meetingId() const { return meetingId_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    qint64 meetingId_;
};

// The frame of the in-room chat as a bottom sheet: as wide as the sheet and
// 0.55 of the window's current height.
class MeetingChatSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr double kHeightShare = 0.55;
    explicit MeetingChatSheet(qint64 meetingId, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    MeetingChatPanel* panel() const { return panel_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    MeetingChatPanel* panel_;
};

// Opens the chat sheet of a meeting: the panel counts as open (its unread
// count back to 0) until the sheet closes, however it closes.
QCoro::Task<void> openMeetingChatSheet(QWidget* context, qint64 meetingId);

}  // namespace zelvora::meetings
