#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "render/content_view.h"

namespace zelvora {
class DatabaseService;
}

namespace zelvora::render {

class MessageContentBuilder;
struct VoicePlaybackState;

// The voice of a message: its address and whole seconds.
struct VoiceContent {
    std::optional<QString> url;
    int duration = 0;
};
// "text", else "content": a JSON object gives "url" and "duration"; text
// that is not such an object is taken whole as the address.
[[nodiscard]] VoiceContent parseVoiceContent(const QJsonObject& message);
// 150 + 130 × (1 − e^(−d/20)) design units, d clamped to 1..120 s.
[[nodiscard]] double voiceBubbleDesignWidth(int seconds);
// "1:05".
[[nodiscard]] QString voiceDurationText(int seconds);

// Where the bubbles read and write whether a voice was played.
void installVoiceServices(std::function<DatabaseService*()> database);

// A voice message: play button, progress, length, a red dot until a peer's
// voice is played, "转文字" until a transcript exists, and the transcript.
class VoiceMessageBubble : public QObject, public ContentView {
    Q_OBJECT
public:
    enum Part { playPart = 0, seekPart = 1, transcribePart = 2 };
    VoiceMessageBubble(QJsonObject message, bool isMe, bool dark);
    ~VoiceMessageBubble() override;

    QSizeF layout(double maxWidth) override;
    QSizeF size() const override { return size_; }
    void paint(QPainter& painter, QPointF topLeft, const ContentPaintState& state) override;
    QList<ContentElement> elements() const override;
    ContentHit hitTest(QPointF local) const override;
    void activate(const ContentHit& hit, const ContentContext& context) override;
    QString accessibleText() const override;
    QObject* changeNotifier() override { return this; }
    bool startsDrag(QPointF local) const override;
    void dragTo(QPointF local) override;

    [[nodiscard]] const VoiceContent& voice() const { return voice_; }
    [[nodiscard]] QString messageId() const { return messageId_; }
    [[nodiscard]] bool listened() const { return listened_; }
    [[nodiscard]] bool busy() const { return busy_; }
    [[nodiscard]] double bubbleWidth() const;
    [[nodiscard]] std::optional<QString> transcript() const;
    // This bubble's view of the player.
    [[nodiscard]] bool playing() const;
    [[nodiscard]] bool loading() const;
    [[nodiscard]] double progress() const;

    void tapPlay();
    void transcribe();
    // Seeks when this voice is the player's current one.
    bool seekTo(double fraction);
    // The progress track, in content coordinates.
    [[nodiscard]] QRectF progressBarRect() const { return barRect(); }

Q_SIGNALS:
    void changed();

private:
    QRectF bubbleRect() const;
    QRectF buttonRect() const;
    QRectF dotRect() const;
    QRectF barRect() const;
    bool seekable() const;

    QJsonObject message_;
    bool isMe_;
    bool dark_;
    VoiceContent voice_;
    QString messageId_;
    bool listened_ = true;
    bool busy_ = false;
    bool mayPlayLocal_ = false;
    bool wasCurrent_ = false;
    double maxWidth_ = 0;
    QSizeF size_;
    mutable double lastHitX_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

void registerVoiceBubble(MessageContentBuilder& builder);

}  // namespace zelvora::render
