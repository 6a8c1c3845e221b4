#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace zelvora::meetings {

// The meeting the user is joining or is in. `userSig` is a room credential:
// it never appears in the text form nor in a log line.
struct MeetingInfo {
    QString id;
    QString code;
    QString title;
    qint64 roomId = 0;
    int type = 0;  // 0 a meeting, 1 a live room
    bool isCreator = false;
    QString userSig;
    qint64 sdkAppId = 0;
    bool isLocked = false;

    [[nodiscard]] bool isLive() const { return type == 1; }
    // "MeetingInfo(id=…, code=…, title=…, roomId=…, type=…, isCreator=…)".
    [[nodiscard]] QString toString() const;
};

// A reader's result: nothing when a field has the wrong JSON type.
struct MeetingRead {
    bool ok = false;
    MeetingInfo info;
};

// true when `creatorId` is not empty and is the signed-in user's id.
[[nodiscard]] bool isCreatorFrom(const QString& creatorId, const QString& myUserId);

// The join started from a meeting card: the card's "meetingId"; code and
// title from the answer's data before the card's own values.
[[nodiscard]] MeetingRead readCardJoin(const QJsonObject& card, const QJsonObject& data,
                                       const QString& myUserId);

// A join or create started on the meetings home page: the values of data
// "meeting" when that is an object (else of data itself), with "userSig" and
// "sdkAppId" taken from data's top level first. `isCreator` given by the
// creator's own flow; else from "creatorId".
[[nodiscard]] MeetingRead readHomeJoin(const QJsonObject& data, const QString& myUserId,
                                       std::optional<bool> isCreator = std::nullopt);

}  // namespace zelvora::meetings
