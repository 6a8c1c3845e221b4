/*
 * Turns millisecond timestamps into short labels by comparing local calendar dates with a "now"
 * given by the caller, so both times must be on the same epoch clock.
 */
#include "chat/search/search_time_labels.h"

#include <QDateTime>

namespace zelvora::chat {
namespace {

QString clockPart(const QDateTime& t) {
    return QStringLiteral("%1:%2")
        .arg(t.time().hour(), 2, 10, QLatin1Char('0'))
        .arg(t.time().minute(), 2, 10, QLatin1Char('0'));
}

}  // namespace

QString searchTimeLabel(qint64 createdAtMs, qint64 nowMs) {
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(createdAtMs);
    const QDate now = QDateTime::fromMSecsSinceEpoch(nowMs).date();
    const QDate day = t.date();
    if (day == now) return clockPart(t);
    if (day.year() == now.year())
        return QStringLiteral("%1月%2日 %3").arg(day.month()).arg(day.day()).arg(clockPart(t));
    return QStringLiteral("%1年%2月%3日 %4")
        .arg(day.year())
        .arg(day.month())
        .arg(day.day())
        .arg(clockPart(t));
}

QString searchHitTimeLabel(qint64 createdAtMs, qint64 nowMs) {
    if (createdAtMs == 0) return {};
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(createdAtMs);
    const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs).date();
    if (t.date() == today) return clockPart(t);
    const qint64 midnight = QDateTime(today, QTime(0, 0)).toMSecsSinceEpoch();
    // The range is half-open and a fixed 24 hours long: on 4 July it runs from 3 July 00:00 up to,
    // but not including, 4 July 00:00, if no clock change falls between.
    if (createdAtMs >= midnight - 24LL * 3600 * 1000 && createdAtMs < midnight)
        return QStringLiteral("昨天");
    // The year is left out, so 3 July of an earlier year also reads "7/3".
    return QStringLiteral("%1/%2").arg(t.date().month()).arg(t.date().day());
}

}  // namespace zelvora::chat
