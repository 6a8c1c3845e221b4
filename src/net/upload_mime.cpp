/*
 * Derives the content type of an upload from its file name alone; the file's bytes are not looked
 * at. uploadExtension yields the lower-case key that mimeTypeForExtension expects, so the two are
 * meant to be chained.
 */
#include "net/upload_mime.h"

#include <QFileInfo>
#include <QHash>

namespace zelvora {

QString uploadExtension(const QString& path) {
    // The directory part is cut off first, so a dot in a folder name does not count: "/a.b/photo"
    // has no extension.
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "photo.tar.GZ" gives "gz", ".profile" has its dot at 0 and gives nothing, and "photo." gives
    // an empty text through mid.
    if (dot <= 0) return {};
    return name.mid(dot + 1).toLower();
}

// The lookup is exact: "JPG" or ".jpg" would end up as application/octet-stream, as an empty
// extension does.
QString mimeTypeForExtension(const QString& extension) {
    static const QHash<QString, QString> table = {
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("webp"), QStringLiteral("image/webp")},
        {QStringLiteral("mp4"), QStringLiteral("video/mp4")},
        {QStringLiteral("mov"), QStringLiteral("video/quicktime")},
        {QStringLiteral("avi"), QStringLiteral("video/x-msvideo")},
        {QStringLiteral("mkv"), QStringLiteral("video/x-matroska")},
        {QStringLiteral("mp3"), QStringLiteral("audio/mpeg")},
        {QStringLiteral("m4a"), QStringLiteral("audio/mp4")},
        {QStringLiteral("aac"), QStringLiteral("audio/aac")},
        {QStringLiteral("wav"), QStringLiteral("audio/wav")},
        {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral("doc"), QStringLiteral("application/msword")},
        {QStringLiteral("docx"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")},
        {QStringLiteral("xls"), QStringLiteral("application/vnd.ms-excel")},
        {QStringLiteral("xlsx"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")},
        {QStringLiteral("zip"), QStringLiteral("application/zip")},
        {QStringLiteral("rar"), QStringLiteral("application/x-rar-compressed")},
    };
    return table.value(extension, QStringLiteral("application/octet-stream"));
}

}  // namespace zelvora
