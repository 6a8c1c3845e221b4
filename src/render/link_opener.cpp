/*
 * Decides whether a text is a web or mail address and opens it, mail in an outside program and web
 * pages on a page pushed inside the app. Opening runs the same check first, so other schemes end
 * there with false.
 */
#include "render/link_opener.h"

#include <QUrl>

#include "platform/external_url.h"
#include "ui/navigator.h"
#include "ui/toast.h"
#include "ui/widgets/web_view_page.h"

namespace zelvora::render {

bool isOpenableLink(const QString& target) {
    const QString t = target.trimmed();
    if (t.isEmpty()) return false;
    const QUrl url(t);
    // Text without a scheme counts as relative and is refused.
    if (!url.isValid() || url.isRelative()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto")) return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

bool openLink(QWidget* context, const QString& target) {
    if (!isOpenableLink(target)) return false;
    const QUrl url(target.trimmed());
    // A mail link opens a draft in the mail client; there is no page to show.
    if (url.scheme().toLower() == QLatin1String("mailto")) {
        if (openExternalUrl(url, ExternalUrlScope::webAndMail)) return true;
        showToast(context, QStringLiteral("无法打开链接"), ui::AppToastType::error);
        return false;
    }
    Navigator* nav = context ? Navigator::of(context) : nullptr;
    // The app-wide navigator steps in when the context is null or has none; without either, the
    // result is false and no toast appears.
    if (!nav) nav = navigatorKey().navigator();
    if (!nav) return false;
    nav->push(slideRoute(new ui::WebViewPage(QString(), target.trimmed())));
    return true;
}

}  // namespace zelvora::render
