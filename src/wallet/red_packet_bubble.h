#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <memory>

#include "render/content_view.h"

namespace zelvora::render {
class MessageContentBuilder;
}
namespace zelvora::sync {
class SyncService;
}

namespace zelvora::wallet {

class RedPacketStatus;

// What a red packet message's content says (missing keys take their
// defaults; content that does not decode gives all defaults).
struct RedPacketContent {
    QString greeting = QStringLiteral("恭喜发财，大吉大利");
    QString senderName;
    QString redPacketId;
    int type = 0;
    QString targetUserName;

    [[nodiscard]] static RedPacketContent of(const QJsonObject& message);
    // Type 3 with a named user.
    [[nodiscard]] bool targeted() const { return type == 3 && !targetUserName.isEmpty(); }
};

// The caption under a red packet card, with " · " and the status when one
// is known.
[[nodiscard]] QString redPacketCaption(const RedPacketContent& content, bool isMe,
                                       const QString& statusText);

// The red packet card of a message (content type 11): blue with a gold mark
// while open, grey once claimed, expired or gone. Its status follows the
// server's records while it is shown; a tap opens the claim dialog.
class RedPacketBubble : public QObject, public render::ContentView {
    Q_OBJECT
public:
    RedPacketBubble(const QJsonObject& message, const render::ContentInputs& in,
                    sync::SyncService* sync);
    ~RedPacketBubble() override;

    QSizeF layout(double maxWidth) override;
    QSizeF size() const override { return size_; }
    void paint(QPainter& painter, QPointF topLeft, const render::ContentPaintState& state) override;
    QList<render::ContentElement> elements() const override;
    render::ContentHit hitTest(QPointF local) const override;
    void activate(const render::ContentHit& hit, const render::ContentContext& context) override;
    QString accessibleText() const override;
    QObject* changeNotifier() override { return this; }

    [[nodiscard]] const RedPacketContent& content() const { return content_; }
    [[nodiscard]] bool finished() const;
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] QString caption() const;
    // The caption as drawn in `width`: a long name is cut, never the status.
    [[nodiscard]] QString shownCaption(double width) const;

Q_SIGNALS:
    void changed();

private:
    RedPacketContent content_;
    bool isMe_;
    std::unique_ptr<RedPacketStatus> status_;
    QSizeF size_;
    double greetingHeight_ = 0;
};

// Registers the red packet body; its status talks through the session of
// `currentWalletSync()` at the time a bubble is made.
void registerRedPacketBody(render::MessageContentBuilder& builder);

}  // namespace zelvora::wallet
