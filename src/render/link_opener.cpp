#include "render/link_opener.h"

#include <QUrl>

#include "platform/log.h"
#include "render/page_factories.h"
#include "ui/navigator.h"

namespace zelvora::render {

bool isOpenableLink(const QString& target) {
    const QString t = target.trimmed();
    if (t.isEmpty()) return false;
    const QUrl url(t);
    if (!url.isValid() || url.isRelative()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto")) return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

bool openLink(QWidget* context, const QString& target) {
    if (!isOpenableLink(target)) return false;
    const auto& make = pageFactories().webView;
    if (!make) {
        debugLine(QStringLiteral("[Render]"), QStringLiteral("no external-link page registered"));
        return false;
    }
    Navigator* nav = context ? Navigator::of(context) : nullptr;
    if (!nav) nav = navigatorKey().navigator();
    if (!nav) return false;
    nav->push(Route{make(QString(), target.trimmed()), RouteTransition::slide});
    return true;
}

}  // namespace zelvora::render
