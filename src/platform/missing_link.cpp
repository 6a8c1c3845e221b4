/*
 * Logs an uninstalled page link, then ends in the handler or, without one, in qFatal(); where
 * QT_NO_DEBUG is defined, a call without a handler just returns.
 */
#include "platform/missing_link.h"

#include "platform/log.h"

namespace zelvora {
namespace {
MissingLinkHandler& handler() {
    static MissingLinkHandler h;
    return h;
}
}  // namespace

void reportMissingLink(const QString& link) {
    logLine(QStringLiteral("[LINK]"), QStringLiteral("page link not installed: ") + link);
    if (handler()) {
        handler()(link);
        return;
    }
#ifndef QT_NO_DEBUG
    qFatal("page link not installed: %s", qPrintable(link));
#endif
}

void setMissingLinkHandler(MissingLinkHandler h) {
    handler() = std::move(h);
}

}  // namespace zelvora
