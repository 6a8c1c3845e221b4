#pragma once

#include <QObject>
#include <QTimer>
#include <optional>

#include "meetings/meeting_enums.h"
#include "meetings/meeting_info.h"

namespace zelvora::meetings {

// The process-wide record of the meeting being joined or attended: status,
// the meeting, whether it is minimised, and the seconds since it became active.
class MeetingState : public QObject {
    Q_OBJECT
public:
    static constexpr int kMeetingTickMs = 1000;

    MeetingState() = default;
    static MeetingState& instance();

    [[nodiscard]] MeetingStatus status() const { return status_; }
    [[nodiscard]] const std::optional<MeetingInfo>& currentMeeting() const { return meeting_; }
    [[nodiscard]] bool minimized() const { return minimized_; }
    [[nodiscard]] int elapsedSeconds() const { return elapsed_; }
    [[nodiscard]] bool isActive() const { return status_ == MeetingStatus::active; }
    // Joining or active.
    [[nodiscard]] bool isRunning() const {
        return status_ == MeetingStatus::joining || status_ == MeetingStatus::active;
    }
    [[nodiscard]] bool tickerRunning() const { return ticker_.isActive(); }

    void enterMeeting(bool isCreator, bool isLocked, const QString& code, const QString& id,
                      qint64 roomId, qint64 sdkAppId, const QString& title, int type,
                      const QString& userSig);
    void enterMeeting(const MeetingInfo& info);
    // joining -> active with the ticker; nothing in any other status.
    void setActive();
    void reset();
    // Only while the meeting runs.
    void setMinimized(bool minimized);
    // A successful lock or unlock.
    void setLocked(bool locked);

    // "MeetingStatus.idle" ...
    static QString statusText(MeetingStatus status);

Q_SIGNALS:
    void statusChanged(zelvora::meetings::MeetingStatus status);
    void currentMeetingChanged();
    void minimizedChanged(bool minimized);
    void elapsedSecondsChanged(int seconds);

private:
    void tick();
    void setStatus(MeetingStatus status);

    MeetingStatus status_ = MeetingStatus::idle;
    std::optional<MeetingInfo> meeting_;
    bool minimized_ = false;
    int elapsed_ = 0;
    QTimer ticker_;
    bool tickerWired_ = false;
};

}  // namespace zelvora::meetings
