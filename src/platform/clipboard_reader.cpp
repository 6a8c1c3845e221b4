/*
 * Reads the system clipboard through Qt as a picture, local file paths or text, fetching the mime
 * data afresh on each call and returning an empty value when there is none. Callers go through
 * current(), which prefers the reader given to setCurrent() and otherwise uses a built-in one.
 */
#include "platform/clipboard_reader.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

namespace zelvora {
namespace {
// Not owned: whoever installs a reader must keep it alive until it is replaced or reset.
ClipboardReader* g_current = nullptr;

const QMimeData* clipboardData() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->mimeData() : nullptr;
}
}  // namespace

ClipboardReader& ClipboardReader::current() {
    static ClipboardReader system;
    return g_current ? *g_current : system;
}

void ClipboardReader::setCurrent(ClipboardReader* reader) {
    g_current = reader;
}

QByteArray ClipboardReader::imagePng() const {
    const QMimeData* mime = clipboardData();
    if (!mime) return {};
    // PNG bytes as they are, else whatever picture the clipboard holds, as PNG.
    const QByteArray png = mime->data(QStringLiteral("image/png"));
    if (!png.isEmpty()) return png;
    if (!mime->hasImage()) return {};
    const QImage image = qvariant_cast<QImage>(mime->imageData());
    if (image.isNull()) return {};
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

QStringList ClipboardReader::filePaths() const {
    const QMimeData* mime = clipboardData();
    if (!mime || !mime->hasUrls()) return {};
    QStringList out;
    // Web addresses in the list are skipped, so the result can be empty even though hasUrls() was
    // true.
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) out.append(url.toLocalFile());
    return out;
}

QString ClipboardReader::text() const {
    const QMimeData* mime = clipboardData();
    if (!mime || !mime->hasText()) return {};
    return mime->text();
}

}  // namespace zelvora
