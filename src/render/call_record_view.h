#pragma once

#include <QString>
#include <memory>

#include "render/bubble_style.h"
#include "render/content_view.h"

namespace zelvora::render {

// A call record's content as the bubble reads it.
struct CallRecord {
    int callType = 0;  // 1 video, anything else voice
    qint64 duration = 0;
    QString reason;
    bool isVideo() const { return callType == 1; }
};
// Nothing when the content is not a JSON object or a value has the wrong kind.
[[nodiscard]] std::optional<CallRecord> decodeCallRecord(const QString& contentText);

// "mm:ss" with minutes uncapped (3725 s gives "62:05").
[[nodiscard]] QString callDurationText(qint64 seconds);
// The status line by reason and side ("通话时长 01:05", "对方已拒绝"...).
[[nodiscard]] QString callStatusText(const CallRecord& record, bool isMe);

// The call record body: a round glyph tile, the call kind and its status. A
// tap starts a call of the same kind.
class CallRecordView : public ContentView {
public:
    CallRecordView(CallRecord record, const ContentInputs& in);

    QSizeF layout(double maxWidth) override;
    QSizeF size() const override { return size_; }
    void paint(QPainter& painter, QPointF topLeft, const ContentPaintState& state) override;
    QList<ContentElement> elements() const override;
    ContentHit hitTest(QPointF local) const override;
    void activate(const ContentHit& hit, const ContentContext& context) override;
    QString accessibleText() const override { return title() + QLatin1Char(' ') + status_; }

    QString title() const;
    QString status() const { return status_; }
    const CallRecord& record() const { return record_; }

private:
    CallRecord record_;
    bool isMe_;
    QColor fill_;
    QColor textColor_;
    QString status_;
    QSizeF size_;
};

// The call record body of a content text, or an empty body when it does not decode.
[[nodiscard]] std::unique_ptr<ContentView> buildCallRecordBubble(const QString& contentText,
                                                                 const ContentInputs& in);

}  // namespace zelvora::render
