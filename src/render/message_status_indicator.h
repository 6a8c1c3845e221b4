#pragma once

#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>

class QPainter;

namespace zelvora::render {

// The line under a bubble: on the user's own messages a mark for the
// delivery state, then the display time.
struct StatusInputs {
    bool isMe = false;
    bool isRead = false;
    qint64 seqId = 0;
    bool isGroup = false;
    int groupReadCount = 0;
    bool sendFailed = false;
    std::optional<QString> clientMessageId;
    std::optional<QString> time;
};

enum class StatusMarkKind { none, failed, sending, groupRead, read, sent };

// The mark that applies, first match wins: failed, sending (placeholder
// sequence number), the group read count, read, sent.
struct StatusMark {
    StatusMarkKind kind = StatusMarkKind::none;
    QString key;   // a new key animates the change
    QString text;  // "未读" / "已读 N 人" for groups
    bool operator==(const StatusMark&) const = default;
};
[[nodiscard]] StatusMark statusMarkFor(const StatusInputs& in);

// Lays out and paints the status line. Stateless; the view that shows it
// keeps the transition between two marks.
class MessageStatusIndicator {
public:
    static constexpr int kSwitchMs = 300;

    MessageStatusIndicator(StatusInputs inputs, bool dark);

    const StatusInputs& inputs() const { return in_; }
    const StatusMark& mark() const { return mark_; }
    QString timeText() const { return in_.time.value_or(QString()); }
    QSizeF size() const { return size_; }
    // The mark's area, relative to the line's top-left; empty without a mark.
    QRectF markRect() const { return markRect_; }
    // A tap on the failure mark resends, and only with a client id.
    [[nodiscard]] bool canResend() const {
        return mark_.kind == StatusMarkKind::failed && in_.clientMessageId &&
               !in_.clientMessageId->isEmpty();
    }
    // What a screen reader reads for the line.
    [[nodiscard]] QString accessibleText() const;

    // Paints at `topLeft`; `switchProgress` < 1 fades and scales the mark in
    // (ease-out-back from 0.5), `spinnerAngle` turns the sending spinner.
    void paint(QPainter& p, QPointF topLeft, double switchProgress = 1.0,
               double spinnerAngle = 0) const;
    static void paintMark(QPainter& p, const QRectF& box, const StatusMark& mark, bool dark,
                          double spinnerAngle);

private:
    StatusInputs in_;
    StatusMark mark_;
    bool dark_;
    QSizeF size_;
    QRectF markRect_;
    double markWidth_ = 0;
};

}  // namespace zelvora::render
