#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "meetings/meeting_home_widgets.h"

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace zelvora {
class ApiClient;
}

namespace zelvora::meetings {

class MeetingTRTC;

// One entry of the server's participant list ("displayName" absent counts
// as "未知用户", "isCreator" only when it is true).
using MeetingParticipant = MeetingParticipantRow::Participant;
[[nodiscard]] MeetingParticipant readMeetingParticipant(const QJsonObject& entry);
// The creator first; everybody else keeps the server's order.
void sortCreatorFirst(QList<MeetingParticipant>& participants);

// The people of a meeting as the server knows them, with who is in the room
// now and how many are online. The host may remove anyone but the creator,
// after a confirmation. It loads once when made; a removal loads again.
class MeetingParticipantsPanel : public QWidget {
    Q_OBJECT
public:
    MeetingParticipantsPanel(QString meetingId, bool isHost, MeetingTRTC& room, ApiClient& api,
                             QWidget* parent = nullptr);

    [[nodiscard]] bool loading() const { return loading_; }
    [[nodiscard]] const QList<MeetingParticipant>& participants() const { return participants_; }
    [[nodiscard]] QLabel* countLabel() const { return count_; }
    // "loading", "empty" or "list".
    [[nodiscard]] QString bodyState() const;
    [[nodiscard]] QList<MeetingParticipantRow*> rows() const;

    QCoro::Task<void> load();
    // Asks first; the host's kick, then a reload.
    QCoro::Task<void> removeParticipant(MeetingParticipant participant);

private:
    void refreshCount();
    void rebuildRows();

    QString meetingId_;
    bool isHost_;
    QPointer<MeetingTRTC> room_;
    ApiClient& api_;
    QList<MeetingParticipant> participants_;
    bool loading_ = true;
    QLabel* count_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listColumn_ = nullptr;
};

// The participants panel in its frame: on a wide window a dialog whose panel
// slides in from the right edge (kSideWidth wide, the full height) over a
// dimmed barrier that closes it; on a narrow one a bottom sheet of
// kSheetShare of the window's height. Completes once it is closed.
struct MeetingParticipantsFrame {
    static constexpr int kSideWidth = 320;
    static constexpr int kSlideMs = 300;
    static constexpr double kBarrierOpacity = 0.26;
    static constexpr double kSheetShare = 0.65;
};
QCoro::Task<void> openMeetingParticipants(QWidget* context, QString meetingId, bool isHost,
                                          MeetingTRTC& room, ApiClient& api);

}  // namespace zelvora::meetings
