#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <optional>

#include "conversations/conversation_row.h"

namespace zelvora::conversations {

// What one row of the list shows, computed from its conversation row alone.

// "09:05" for today, "昨天" for the calendar day before, else "3/7"; empty for
// an absent, zero or negative time. Times below 10^12 are seconds.
[[nodiscard]] QString conversationTimeLabel(std::optional<qint64> time, qint64 nowMs,
                                            const QTimeZone& zone = QTimeZone::systemTimeZone());

[[nodiscard]] bool hasUnreadMentions(const ChatRow& row);
[[nodiscard]] bool hasNewAnnouncement(const ChatRow& row);

// The letter avatar: the first grapheme, upper-cased ("?" for the empty
// name), on one of ten colours chosen by a hash of the name.
[[nodiscard]] QString avatarLetter(const QString& name);
[[nodiscard]] QColor letterAvatarColor(const QString& name);
[[nodiscard]] int letterAvatarColorIndex(const QString& name);

// The title of the row: a group's remark, else its name, else "群聊" when it
// has none; the peer's remark, else the peer's name, else "未知会话".
[[nodiscard]] QString conversationTitle(const ChatRow& row);
// The name the avatar is drawn for.
[[nodiscard]] QString avatarName(const ChatRow& row);
// The picture of the row: the group's or the peer's (empty when none).
[[nodiscard]] QString avatarUrl(const ChatRow& row);

// One run of the preview line.
struct PreviewSpan {
    QString text;
    QColor color;
    int weight = 400;
    friend bool operator==(const PreviewSpan&, const PreviewSpan&) = default;
};

inline const QColor kPreviewGrey{0x5F, 0x68, 0x6F};
inline const QColor kPreviewBlue{0x02, 0x72, 0xFC};
inline const QColor kPreviewRed{0xEF, 0x44, 0x44};

// The preview line: the draft, else the mention and announcement prefixes
// with the sender and the preview, else the preview with its label
// highlighted.
[[nodiscard]] QList<PreviewSpan> conversationPreviewLine(const ChatRow& row);
// The same as plain text.
[[nodiscard]] QString previewPlainText(const QList<PreviewSpan>& spans);

// The marks at the end of the preview line.
struct TrailingMarks {
    bool dot = false;  // unread while muted
    QString badge;     // the unread count ("99+" above 99); empty for none
    bool mutedIcon = false;
    friend bool operator==(const TrailingMarks&, const TrailingMarks&) = default;
};
[[nodiscard]] TrailingMarks trailingMarks(const ChatRow& row);

// Official accounts cannot be slid open.
[[nodiscard]] bool canSlide(const ChatRow& row);

// What a screen reader says for the row.
[[nodiscard]] QString accessibleRowText(const ChatRow& row, qint64 nowMs);

}  // namespace zelvora::conversations
