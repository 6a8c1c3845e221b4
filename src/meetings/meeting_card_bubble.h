#pragma once

#include <QJsonObject>
#include <QMetaObject>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include "render/content_view.h"

namespace zelvora::render {
class MessageContentBuilder;
}

namespace zelvora::meetings {

class MeetingStatusNotifier;

// The card data of a meeting message: its "content" (else "text") decoded
// as a JSON object; an empty map when it is anything else.
[[nodiscard]] QJsonObject parseCardContent(const QJsonObject& message);
// Ended unless "status" is "active"; running with no id; otherwise as the
// notifier knows it.
[[nodiscard]] bool cardMeetingEnded(const QJsonObject& cardData, const QString& meetingId,
                                    const MeetingStatusNotifier& notifier);
[[nodiscard]] bool cardMeetingEnded(const QJsonObject& cardData, const QString& meetingId);
// Who invites to whose meeting: "有人" stands in for an empty sender.
[[nodiscard]] QString cardInviteText(const QString& senderName, const QString& creatorName);

// A meeting shared into a conversation (content type 16): title, code, who
// invites, and whether the meeting still runs. A running card listens for
// its meeting's end (and asks the server once on creation); it turns ended
// at most once. The whole card is one tap target: running it joins,
// ended it says so. Every server text is painted as plain text.
class MeetingCardBubble : public QObject, public render::ContentView {
    Q_OBJECT
public:
    MeetingCardBubble(const QJsonObject& message, const render::ContentInputs& in,
                      MeetingStatusNotifier& notifier);
    ~MeetingCardBubble() override;

    QSizeF layout(double maxWidth) override;
    QSizeF size() const override { return size_; }
    void paint(QPainter& painter, QPointF topLeft, const render::ContentPaintState& state) override;
    QList<render::ContentElement> elements() const override;
    render::ContentHit hitTest(QPointF local) const override;
    void activate(const render::ContentHit& hit, const render::ContentContext& context) override;
    QString accessibleText() const override;
    QObject* changeNotifier() override { return this; }

    [[nodiscard]] const QJsonObject& cardData() const { return data_; }
    [[nodiscard]] const QString& meetingId() const { return meetingId_; }
    [[nodiscard]] bool ended() const { return ended_; }
    [[nodiscard]] bool subscribed() const { return bool(subscription_); }
    // What the card shows, top to bottom.
    [[nodiscard]] QString titleText() const;
    [[nodiscard]] QString codeLine() const;  // empty when no code line shows
    [[nodiscard]] const QString& inviteText() const { return invite_; }
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] QString actionText() const;

Q_SIGNALS:
    void changed();

private:
    void onMeetingEnded(const QString& meetingId);

    QJsonObject data_;
    QString meetingId_;
    QString title_;
    QString code_;
    QString invite_;
    bool isMe_ = false;
    bool dark_ = false;
    bool ended_ = true;
    QMetaObject::Connection subscription_;
    QSizeF size_;
    QStringList inviteLines_;
    double topRowHeight_ = 0;
};

// Registers the card for content type 16; its cards follow `notifier`.
void registerMeetingCardBody(render::MessageContentBuilder& builder);
void registerMeetingCardBody(render::MessageContentBuilder& builder,
                             MeetingStatusNotifier& notifier);

}  // namespace zelvora::meetings
