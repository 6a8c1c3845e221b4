/*
 * Checks an address before handing it to the desktop or to an installed replacement. Web addresses
 * pass unchanged; where the scope allows mail, a mailto link is rebuilt with a short list of
 * fields, and anything else is refused with false. The replacement receives the address after
 * these checks, so a test sees what the desktop would get.
 */
#include "platform/external_url.h"

#include <QDesktopServices>
#include <QStringList>
#include <optional>

namespace zelvora {
namespace {
std::function<bool(const QUrl&)>& opener() {
    static std::function<bool(const QUrl&)> f;
    return f;
}

bool isWebUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

bool isMailField(const QString& encodedName) {
    static const QStringList fields = {QStringLiteral("to"), QStringLiteral("cc"),
                                       QStringLiteral("bcc"), QStringLiteral("subject"),
                                       QStringLiteral("body")};
    // The name is decoded before the comparison, so an escaped spelling such as %63c still counts
    // as cc.
    return fields.contains(QUrl::fromPercentEncoding(encodedName.toUtf8()).toLower());
}

// The mail link as handed on: recipient and the plain draft fields only.
std::optional<QUrl> mailUrl(const QUrl& url) {
    // The recipient must stand in the path: a mailto link that names one only in a to field is
    // refused.
    if (url.scheme().toLower() != QLatin1String("mailto") || url.path().isEmpty() ||
        url.hasFragment() || !url.authority().isEmpty())
        return std::nullopt;
    QStringList kept;
    // In the fully encoded form an ampersand inside a value stays %26, so the split below cannot
    // turn one value into two fields.
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString& field : query.split(QLatin1Char('&'), Qt::SkipEmptyParts))
        if (isMailField(field.section(QLatin1Char('='), 0, 0))) kept.append(field);
    QUrl out(url);
    out.setScheme(QStringLiteral("mailto"));
    out.setQuery(kept.isEmpty() ? QString() : kept.join(QLatin1Char('&')), QUrl::StrictMode);
    if (!out.isValid()) return std::nullopt;
    return out;
}
}  // namespace

bool openExternalUrl(const QUrl& url, ExternalUrlScope scope) {
    if (!url.isValid()) return false;
    QUrl target;
    if (isWebUrl(url)) {
        target = url;
    } else if (scope == ExternalUrlScope::webAndMail) {
        const std::optional<QUrl> mail = mailUrl(url);
        if (!mail) return false;
        target = *mail;
    } else {
        return false;
    }
    if (opener()) return opener()(target);
    return QDesktopServices::openUrl(target);
}

void setExternalUrlOpener(std::function<bool(const QUrl&)> f) {
    opener() = std::move(f);
}

}  // namespace zelvora
