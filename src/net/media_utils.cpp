/*
 * Text helpers for media: they classify a path by its ending, turn an upload failure into user
 * text, build a resize address and pull local paths from a drop. They keep no state; only the
 * resize helper depends on settings, through the storage domain.
 */
#include "net/media_utils.h"

#include <QMimeData>
#include <QUrl>

#include "net/net_settings.h"

namespace zelvora {
namespace {

// Only the path is lowered, so the endings passed in must already be lower case.
bool endsWithAny(const QString& path, std::initializer_list<const char*> endings) {
    const QString lower = path.toLower();
    for (const char* e : endings) {
        if (lower.endsWith(QLatin1String(e))) return true;
    }
    return false;
}

bool onStorageDomain(const QString& url) {
    const QString host = QUrl(url).host().toLower();
    const QString domain = NetSettings::objectStorageDomain().toLower();
    // The added dot keeps the match on a label boundary: with "aliyuncs.com", "b.aliyuncs.com"
    // passes and "xaliyuncs.com" does not.
    return !host.isEmpty() && (host == domain || host.endsWith(QLatin1Char('.') + domain));
}

}  // namespace

bool isVideoPath(const QString& path) {
    return endsWithAny(path, {".mp4", ".mov", ".avi", ".mkv", ".m4v", ".3gp"});
}

bool isImagePath(const QString& path) {
    return endsWithAny(path, {".jpg", ".jpeg", ".png", ".gif", ".webp", ".bmp", ".heic", ".heif"});
}

QString uploadErrorText(const QString& error) {
    // Order decides when several words occur: a text with both "network" and "timeout" gets the
    // network message. Matching is case-sensitive.
    if (error.contains(QLatin1String("exceeds limit")) || error.contains(QLatin1String("size")))
        return QStringLiteral("文件大小超过限制，请压缩后重新发送");
    if (error.contains(QLatin1String("network")) ||
        error.contains(QLatin1String("SocketException")))
        return QStringLiteral("网络连接失败，请检查网络后重试");
    if (error.contains(QLatin1String("timeout"))) return QStringLiteral("上传超时，请稍后重试");
    return QStringLiteral("上传失败，请稍后重试");
}

QString fittedImageUrl(const QString& url, int width, int height) {
    if (url.isEmpty()) return QString(QLatin1String(""));
    if (!url.startsWith(QLatin1String("http")) || !onStorageDomain(url) ||
        url.contains(QLatin1String("x-oss-process")))
        return url;
    return url + QStringLiteral("?x-oss-process=image/resize,m_lfit,w_") + QString::number(width) +
           QStringLiteral(",h_") + QString::number(height) + QStringLiteral("/quality,q_80");
}

QStringList droppedFilePaths(const QMimeData* mime) {
    QStringList out;
    if (!mime || !mime->hasUrls()) return out;
    for (const QUrl& url : mime->urls()) {
        // Web links in the drop are skipped, since they have no local path.
        if (url.isLocalFile()) out.append(url.toLocalFile());
    }
    return out;
}

}  // namespace zelvora
