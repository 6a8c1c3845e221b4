/*
 * Turns post times and comment text into display form and remembers remarks by user id.
 * splitCommentContent() tests each line with isImageUrl(), while formatMomentTime() reads the
 * clock at every call, so its relative texts go stale once shown. The remark cache is one
 * process-wide object, filled by store() and read by lookup().
 */
#include "moments/moment_text.h"

#include <QDateTime>
#include <QStringList>
#include <QUrl>

#include "platform/clock.h"

namespace zelvora::moments {

QString formatMomentTime(qint64 createdAtMs) {
    const qint64 d = Clock::current().nowMs() - createdAtMs;
    constexpr qint64 minute = 60'000;
    constexpr qint64 hour = 60 * minute;
    constexpr qint64 day = 24 * hour;
    // A time ahead of the local clock gives a negative difference and also lands here. Later steps
    // round down: 119 seconds is still 1 minute.
    if (d < minute) return QStringLiteral("刚刚");
    if (d < hour) return QString::number(d / minute) + QStringLiteral("分钟前");
    if (d < day) return QString::number(d / hour) + QStringLiteral("小时前");
    if (d < 7 * day) return QString::number(d / day) + QStringLiteral("天前");
    // From seven days on, local time without year or zero padding in the date: "3-7 09:05".
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(createdAtMs).toLocalTime();
    return QStringLiteral("%1-%2 %3")
        .arg(t.date().month())
        .arg(t.date().day())
        .arg(t.time().toString(QStringLiteral("HH:mm")));
}

bool isImageUrl(const QString& line) {
    const QString s = line.trimmed().toLower();
    if (!s.startsWith(QLatin1String("http://")) && !s.startsWith(QLatin1String("https://")))
        return false;
    const QUrl url(s, QUrl::StrictMode);
    if (!url.isValid()) return false;
    // Only the path is compared, so "a.PNG?w=200" after a host still counts; the lowering above
    // serves this test alone.
    const QString path = url.path();
    for (const char* ext : {".jpg", ".jpeg", ".png", ".gif", ".webp"})
        if (path.endsWith(QLatin1String(ext))) return true;
    return false;
}

CommentParts splitCommentContent(const QString& content) {
    CommentParts parts;
    QStringList text;
    for (const QString& line : content.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        // With several picture lines the last one wins. Blank lines are dropped, but kept lines
        // retain their indentation.
        if (isImageUrl(trimmed))
            parts.imageUrl = trimmed;
        else if (!trimmed.isEmpty())
            text.append(line);
    }
    if (!text.isEmpty()) parts.text = text.join(QLatin1Char('\n'));
    return parts;
}

MomentRemarkCache& MomentRemarkCache::instance() {
    static MomentRemarkCache cache;
    return cache;
}

// Two levels of none: the outer means nothing was stored for this user, the inner that "no remark"
// was stored.
std::optional<std::optional<QString>> MomentRemarkCache::lookup(const QString& userId) const {
    const auto it = remarks_.constFind(userId);
    if (it == remarks_.cend()) return std::nullopt;
    return *it;
}

void MomentRemarkCache::store(const QString& userId, const std::optional<QString>& remark) {
    remarks_.insert(userId, remark);
}

}  // namespace zelvora::moments
