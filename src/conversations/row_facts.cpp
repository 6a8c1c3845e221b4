/*
 * Turns one conversation row into the texts, colours and marks that the list shows for it. The
 * functions keep no state and take the current time as an argument, so the same input gives the
 * same result. The title, the time label and the preview spans are built separately, and
 * accessibleRowText() joins them into one sentence, so a change to one of them also changes what
 * is read aloud.
 */
#include "conversations/row_facts.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include "render/preview_text.h"
#include "ui/painters/letter_avatar.h"

namespace zelvora::conversations {
namespace {

// Splits seconds from milliseconds: 1'700'000'000 lies below it and is multiplied by 1000, while
// 1'700'000'000'000 is taken as it is.
constexpr qint64 kMillisecondsFrom = 1'000'000'000'000;

bool nonEmpty(const std::optional<QString>& t) {
    return t && !t->isEmpty();
}

// Carried and not null.
bool present(const std::optional<QString>& t) {
    // Unlike nonEmpty(), this lets an empty text through as long as it is not null.
    return t && !t->isNull();
}

}  // namespace

QString conversationTimeLabel(std::optional<qint64> time, qint64 nowMs, const QTimeZone& zone) {
    if (!time || *time <= 0) return {};
    const qint64 ms = *time >= kMillisecondsFrom ? *time : *time * 1000;
    const QDate day = QDateTime::fromMSecsSinceEpoch(ms, zone).date();
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms, zone);
    // Both days are taken in the same zone, so 23:59 yesterday reads "昨天" two minutes later. A
    // time after today falls through to month and day, and the year is not shown.
    const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs, zone).date();
    if (day == today) return at.toString(QStringLiteral("HH:mm"));
    // Calendar days, not 24 hours: a daylight-saving day is still one day.
    if (day == today.addDays(-1)) return QStringLiteral("昨天");
    return QStringLiteral("%1/%2").arg(day.month()).arg(day.day());
}

bool hasUnreadMentions(const ChatRow& row) {
    const std::optional<QString>& t = row.mentionedSeqIds;
    if (!t || t->isNull()) return false;
    // The usual empty values are answered without parsing. Text that is not valid JSON, or not an
    // array, counts as no mention.
    if (t->isEmpty() || *t == QLatin1String("[]")) return false;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(t->toUtf8(), &error);
    return error.error == QJsonParseError::NoError && doc.isArray() && !doc.array().isEmpty();
}

bool hasNewAnnouncement(const ChatRow& row) {
    if (!nonEmpty(row.announcement) || *row.announcement == QLatin1String("[]")) return false;
    // An absent read flag counts as unread.
    return !row.announcementRead.value_or(false);
}

QString avatarLetter(const QString& name) {
    return ui::personAvatarLetter(name);
}

int letterAvatarColorIndex(const QString& name) {
    return ui::personAvatarColorIndex(name);
}

QColor letterAvatarColor(const QString& name) {
    return ui::personAvatarColor(name);
}

QString conversationTitle(const ChatRow& row) {
    if (typeOf(row) == 1) {
        if (nonEmpty(row.groupRemark)) return *row.groupRemark;
        // A remark must have text to win, but a name merely has to be present: an empty name gives
        // an empty title, not the fallback.
        if (present(row.groupName)) return *row.groupName;
        return QStringLiteral("群聊");
    }
    if (nonEmpty(row.peerRemark)) return *row.peerRemark;
    if (present(row.peerUserName)) return *row.peerUserName;
    return QStringLiteral("未知会话");
}

QString avatarName(const ChatRow& row) {
    if (typeOf(row) == 1) return conversationTitle(row);
    if (nonEmpty(row.peerRemark)) return *row.peerRemark;
    // A nameless peer yields an empty name here instead of the title's "未知会话", so the fallback's
    // first character never becomes the avatar letter.
    return present(row.peerUserName) ? *row.peerUserName : QString();
}

QString avatarUrl(const ChatRow& row) {
    const std::optional<QString>& url = typeOf(row) == 1 ? row.groupAvatar : row.peerUserAvatar;
    return url.value_or(QString());
}

QList<PreviewSpan> conversationPreviewLine(const ChatRow& row) {
    QList<PreviewSpan> spans;
    // A draft replaces the whole line, so mentions, announcements and the sender are left out
    // while one exists.
    if (nonEmpty(row.draft)) {
        spans.append({QStringLiteral("[草稿] "), kPreviewRed, 600});
        spans.append({render::previewPrefix(*row.draft), kPreviewGrey, 400});
        return spans;
    }
    const bool isGroup = typeOf(row) == 1;
    const qint64 unread = unreadOf(row);
    QString senderPrefix;
    if (isGroup) {
        const QString name = row.lastMessageSenderName.value_or(QString()).trimmed();
        if (!name.isEmpty()) senderPrefix = name + QStringLiteral(": ");
    }
    // A mention needs unread messages to show, whereas a new announcement shows whatever the
    // unread count is.
    const bool mention = isGroup && unread > 0 && hasUnreadMentions(row);
    const bool announce = isGroup && hasNewAnnouncement(row);
    const int type = row.lastMessageContentType.value_or(0);
    std::optional<QString> content;
    if (present(row.lastMessageContent)) content = *row.lastMessageContent;
    const QString text = render::conversationPreviewText(content, type);
    // With either prefix in front, the preview stays grey and its own label gets no highlight.
    if (mention || announce) {
        if (mention) spans.append({QStringLiteral("[有人@了你] "), kPreviewBlue, 600});
        if (announce) spans.append({QStringLiteral("[有新群公告] "), kPreviewBlue, 600});
        if (!senderPrefix.isEmpty()) spans.append({senderPrefix, kPreviewGrey, 400});
        spans.append({text, kPreviewGrey, 400});
        return spans;
    }
    const auto startsWith = [&](const char* label) {
        return text.startsWith(QString::fromUtf8(label));
    };
    // Type 0, which also stands for an absent type, is recognised by the text's leading label.
    // Notices lose their highlight once read; the other labels keep it.
    const bool notice = type == 12 || (type == 0 && startsWith("[通知]"));
    const bool labelled =
        type == 10 || type == 11 || type == 12 ||
        (type == 0 && (startsWith("[红包]") || startsWith("[转账]") || startsWith("[通知]")));
    const bool highlight = labelled && (!notice || unread > 0);
    if (!senderPrefix.isEmpty()) spans.append({senderPrefix, kPreviewGrey, 400});
    const qsizetype k = text.indexOf(QLatin1Char(']'));
    if (highlight && k >= 0) {
        // The split falls just after the first bracket: for "[红包] 你好" k is 3, so "[红包]" turns blue
        // and " 你好" stays grey.
        spans.append({text.left(k + 1), kPreviewBlue, 600});
        const QString rest = text.mid(k + 1);
        if (!rest.isEmpty()) spans.append({rest, kPreviewGrey, 400});
    } else {
        spans.append({text, kPreviewGrey, 400});
    }
    return spans;
}

QString previewPlainText(const QList<PreviewSpan>& spans) {
    QString out;
    for (const PreviewSpan& s : spans) out += s.text;
    return out;
}

TrailingMarks trailingMarks(const ChatRow& row) {
    TrailingMarks marks;
    const qint64 unread = unreadOf(row);
    const bool muted = isMuted(row);
    // Muting decides between dot and badge, so the two never appear together: 100 unread give
    // "99+", or just the dot when muted.
    marks.dot = unread > 0 && muted;
    if (unread > 0 && !muted)
        marks.badge = unread <= 99 ? QString::number(unread) : QStringLiteral("99+");
    marks.mutedIcon = muted;
    return marks;
}

bool canSlide(const ChatRow& row) {
    return typeOf(row) != 2;
}

QString accessibleRowText(const ChatRow& row, qint64 nowMs) {
    QStringList parts{conversationTitle(row)};
    if (isPinned(row)) parts << QStringLiteral("已置顶");
    const QString time = conversationTimeLabel(row.lastMessageTime, nowMs);
    if (!time.isEmpty()) parts << time;
    parts << previewPlainText(conversationPreviewLine(row));
    const qint64 unread = unreadOf(row);
    // The spoken count is exact, not capped at 99 like the badge, and is given for muted rows too.
    if (unread > 0) parts << QStringLiteral("%1条未读").arg(unread);
    if (isMuted(row)) parts << QStringLiteral("免打扰");
    return parts.join(QStringLiteral("，"));
}

}  // namespace zelvora::conversations
