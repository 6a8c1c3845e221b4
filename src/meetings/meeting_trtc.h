#pragma once

#include <QCoroTask>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "calls/device_selection.h"
#include "platform/rtc/rtc_types.h"

namespace zelvora {
class ApiClient;
class Preferences;
namespace rtc {
class RtcEngine;
class RtcListener;
}  // namespace rtc
}  // namespace zelvora

namespace zelvora::meetings {

// One remote user of the room: the view of its tile (none until the tile
// exists) and whether its camera video is available.
struct MeetingRemoteUser {
    QString userId;
    std::optional<qint64> viewId;
    bool hasVideo = false;
    bool operator==(const MeetingRemoteUser&) const = default;
};

// The remote screen being shown.
struct RemoteScreenShare {
    QString userId;
    std::optional<QString> displayName;
    std::optional<qint64> viewId;
    bool operator==(const RemoteScreenShare&) const = default;
};

// The meeting's connection to its room: enters and leaves it, keeps what the
// meeting screens draw (who is in, whose video is on, the local microphone
// and camera, the network level) and calls back the meeting session. One
// process-wide instance serves every meeting; exitRoom returns it to the start.
class MeetingTRTC : public QObject {
    Q_OBJECT
public:
    static constexpr int kNamesRetryMs = 2000;
    // A room whose connection stays lost this long is given up.
    static constexpr int kConnectionLostMs = 30'000;

    MeetingTRTC();
    ~MeetingTRTC() override;
    static MeetingTRTC& instance();

    // --- observable values (a getter and a change signal each) -------------------
    [[nodiscard]] bool inRoom() const { return inRoom_; }
    [[nodiscard]] bool isAudience() const { return isAudience_; }
    [[nodiscard]] std::optional<qint64> localViewId() const { return localViewId_; }
    [[nodiscard]] const QMap<QString, MeetingRemoteUser>& participants() const {
        return participants_;
    }
    // First-appearance order of the remote users now in `participants`.
    [[nodiscard]] const QStringList& participantOrder() const { return order_; }
    [[nodiscard]] const QHash<QString, QString>& displayNames() const { return displayNames_; }
    [[nodiscard]] const QSet<QString>& memberIds() const { return memberIds_; }
    [[nodiscard]] bool micMuted() const { return micMuted_; }
    [[nodiscard]] const QSet<QString>& locallyMutedUsers() const { return locallyMuted_; }
    [[nodiscard]] bool cameraOn() const { return cameraOn_; }
    [[nodiscard]] const std::optional<RemoteScreenShare>& remoteScreenShare() const {
        return screenShare_;
    }
    [[nodiscard]] int networkLevel() const { return networkLevel_; }
    [[nodiscard]] bool isSharingScreen() const { return sharingScreen_; }
    // The engine lost the room and is trying to get it back.
    [[nodiscard]] bool connectionLost() const { return connectionLost_; }
    calls::DeviceSelection& deviceSelection() { return *devices_; }
    [[nodiscard]] rtc::RtcEngine* cloud() const { return cloud_; }

    // --- callbacks, bound by the meeting session ------------------------------------
    std::function<void(const QString& userId)> onRemoteUserEntered;
    std::function<void()> onEntered;
    std::function<void(int code)> onEnterFailed;
    std::function<void(int reason)> onExited;
    // The connection stayed lost for kConnectionLostMs.
    std::function<void()> onConnectionGone;

    // --- operations ----------------------------------------------------------------
    QCoro::Task<void> enterRoom(bool isAnchor, bool isLive, qint64 roomId, qint64 sdkAppId,
                                QString userId, QString userSig);
    void exitRoom();
    // A new local view starts the preview only while the camera is on and the
    // user is no audience (a view made while the camera is off keeps it off).
    void setLocalViewId(qint64 viewId);
    void setRemoteViewId(qint64 viewId, const QString& userId);
    [[nodiscard]] QString displayNameOf(const QString& userId) const;
    void mergeDisplayNames(const QHash<QString, QString>& names);
    void muteRemoteAudioLocally(const QString& userId, bool mute);
    void toggleMute();
    void toggleCamera();
    void switchCamera();
    void switchRole(rtc::RtcRole role);
    // A linked audience member becomes an anchor: microphone and camera start.
    void startLocalMediaAfterLink();

    // --- beauty -----------------------------------------------------------------------
    // The camera's beauty filter: style 0 smooth, any other value natural;
    // levels 0 to 9. Nothing without a room.
    void setBeauty(int style, int level, int whiteness, int ruddy);
    // The saved settings (BeautySettings), applied at an anchor's entry.
    void applySavedBeauty();
    // Where the beauty settings are kept; the process-wide preferences by default.
    void setBeautyPreferences(Preferences* prefs) { beautyPrefs_ = prefs; }
    [[nodiscard]] Preferences& beautyPreferences() const;

    // --- screen sharing -----------------------------------------------------------------
    static constexpr QSize kThumbnailSize{320, 180};
    static constexpr QSize kIconSize{32, 32};
    // The screens and windows the room could share; empty without a room.
    [[nodiscard]] QList<rtc::RtcScreenCaptureSource> getScreenCaptureSources();
    // Shares `source` on the sub stream at the fixed settings below; nothing
    // without a room or while sharing already.
    void startScreenShare(const rtc::RtcScreenCaptureSource& source);
    void stopScreenShare();
    // The remote share view was created: the sharer's sub stream goes there.
    // Nothing when no share is shown or it is another user's.
    void setScreenShareViewId(qint64 viewId, const QString& userId);
    [[nodiscard]] static rtc::RtcScreenCaptureProperty screenShareProperty();
    [[nodiscard]] static rtc::RtcVideoEncParam screenShareEncoding();
    [[nodiscard]] static rtc::RtcRenderParams screenShareRender();

    // Who is in the meeting, from the server: widens memberIds, answers
    // user id -> display name (names re-decoded, see fixName).
    QCoro::Task<QHash<QString, QString>> fetchParticipantNames(ApiClient& api, QString meetingId);
    // Merges the names of the current meeting's participants; one more try
    // after kNamesRetryMs when a remote user had no name, while `stillShown`.
    QCoro::Task<void> refreshParticipantNames(ApiClient& api, std::function<bool()> stillShown);

    // A name whose characters are all at or below U+00FF and whose bytes are
    // valid UTF-8 is that UTF-8 text read one byte per character: decoded.
    // Every other name is kept as read.
    [[nodiscard]] static QString fixName(const QString& name);

Q_SIGNALS:
    void inRoomChanged(bool inRoom);
    void participantsChanged();
    void displayNamesChanged();
    void memberIdsChanged();
    void micMutedChanged(bool muted);
    void locallyMutedUsersChanged();
    void cameraOnChanged(bool on);
    void remoteScreenShareChanged();
    void networkLevelChanged(int level);
    void isSharingScreenChanged(bool sharing);
    void connectionLostChanged(bool lost);

private:
    void bindListener(const QString& userId);
    void afterEntry();
    void setParticipants(QMap<QString, MeetingRemoteUser> next);
    void setMemberIds(QSet<QString> next);
    void setMicMuted(bool muted);
    void setCameraOn(bool on);
    void setInRoom(bool in);
    void setScreenShare(std::optional<RemoteScreenShare> share);
    void setNetworkLevel(int level);
    void setLocallyMuted(QSet<QString> next);
    void setDisplayNames(QHash<QString, QString> next);
    void setSharingScreen(bool sharing);
    void setConnectionLost(bool lost);

    // Bumped by exitRoom: an entry still waiting for the engine stops there.
    int generation_ = 0;
    bool connectionLost_ = false;
    class QTimer* lostTimer_ = nullptr;
    QPointer<rtc::RtcEngine> cloud_;
    std::unique_ptr<rtc::RtcListener> listener_;
    bool inRoom_ = false;
    bool isAudience_ = false;
    std::optional<qint64> localViewId_;
    QMap<QString, MeetingRemoteUser> participants_;
    QStringList order_;
    QHash<QString, QString> displayNames_;
    QSet<QString> memberIds_;
    bool micMuted_ = false;
    bool micUnavailable_ = false;  // the engine could not open a microphone
    QSet<QString> locallyMuted_;
    bool cameraOn_ = true;
    std::unique_ptr<calls::DeviceSelection> devices_;
    std::optional<RemoteScreenShare> screenShare_;
    int networkLevel_ = 0;
    bool sharingScreen_ = false;
    Preferences* beautyPrefs_ = nullptr;
};

}  // namespace zelvora::meetings
