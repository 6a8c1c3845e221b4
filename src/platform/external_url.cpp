#include "platform/external_url.h"

#include <QDesktopServices>

namespace zelvora {
namespace {
std::function<bool(const QUrl&)>& opener() {
    static std::function<bool(const QUrl&)> f;
    return f;
}
}  // namespace

bool openExternalUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty())
        return false;
    if (opener()) return opener()(url);
    return QDesktopServices::openUrl(url);
}

void setExternalUrlOpener(std::function<bool(const QUrl&)> f) {
    opener() = std::move(f);
}

}  // namespace zelvora
