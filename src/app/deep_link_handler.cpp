/*
 * Routes incoming links to push binding, a user's profile or a group invitation. initDeepLinks()
 * handles the initial link, connects to later ones and then empties the queue from the start-up
 * time, all through handleDeepLink(). The binding parameter is read apart from the invite code, so
 * one link can both bind and open a page. The profile lookup runs detached and reports through
 * profileLookupFinished().
 */
#include "app/deep_link_handler.h"

#include <QPointer>
#include <QUrl>
#include <QUrlQuery>

#include "app/placeholder_pages.h"
#include "app/push_binding_service.h"
#include "contacts/contact_links.h"
#include "contacts/qr_dispatch.h"
#include "contacts/user_profile_page.h"
#include "net/api_client.h"
#include "platform/deep_link_source.h"
#include "platform/log.h"
#include "ui/navigator.h"

namespace zelvora {

namespace {
const QString kTag = QStringLiteral("[DeepLink]");

// Ids that would not name one resource under "/api/user/".
bool usableId(const QString& id) {
    // Dot segments are resolved away in a URL path, so such an id would address a different path.
    return !id.isEmpty() && id != QLatin1String(".") && id != QLatin1String("..");
}
}  // namespace

// Both api and bindings may be null; the shared instances are then fetched at the time of use.
DeepLinkHandler::DeepLinkHandler(NavigatorKey& key, ApiClient* api, PushBindingService* bindings,
                                 QObject* parent)
    : QObject(parent), key_(key), api_(api), bindings_(bindings) {}

DeepLinkHandler::~DeepLinkHandler() = default;

QCoro::Task<void> DeepLinkHandler::initDeepLinks(DeepLinkSource& source) {
    // A failure with the initial link is logged and does not keep the connection below from being
    // made.
    try {
        if (const auto initial = source.initialLink()) handleDeepLink(*initial);
    } catch (const std::exception& e) {
        debugLine(kTag, QStringLiteral("initial link failed: ") + QString::fromUtf8(e.what()));
    }
    // Connected before the queue is emptied, so no link falls between the two. The activate_
    // callback may be unset, and it runs for links that arrive by signal, not for the initial or
    // queued ones.
    connect(&source, &DeepLinkSource::linkReceived, this, [this](const QString& link) {
        if (activate_) activate_();
        handleDeepLink(link);
    });
    // Handed over while the program was still starting.
    for (const QString& link : source.takePendingLinks()) handleDeepLink(link);
    co_return;
}

void DeepLinkHandler::handleDeepLink(const QString& link) {
    const QUrl url(link);
    if (url.isValid()) {
        // Percent escapes are decoded, so "a%2Fb" arrives as "a/b".
        const QString binding =
            QUrlQuery(url).queryItemValue(QStringLiteral("binding_uid"), QUrl::FullyDecoded);
        if (!binding.isEmpty()) {
            PushBindingService& service = bindings_ ? *bindings_ : PushBindingService::instance();
            [[maybe_unused]] auto detached = service.activatePushBinding(binding);
        }
    }
    // Sent for links that no parser recognises too, and before a page opens.
    Q_EMIT linkHandled(link);
    if (const auto code = contacts::InviteLinkParser::userInviteCode(link)) {
        [[maybe_unused]] auto detached = openUserProfile(*code);
        return;
    }
    if (const auto code = contacts::InviteLinkParser::groupInviteCode(link)) {
        // The one factory the scanned codes use too.
        if (Navigator* navigator = key_.navigator())
            if (QWidget* page = contacts::createGroupInvitationPage(*code))
                navigator->push(slideRoute(page));
        return;
    }
}

// The id is taken by value, because the coroutine goes on after the caller's text may be gone. If
// the handler is destroyed during the request, neither a page nor the signal follows.
QCoro::Task<void> DeepLinkHandler::openUserProfile(QString userId) {
    QPointer<DeepLinkHandler> self(this);
    // The id goes into an authenticated path as one encoded segment (the
    // client does that); ids that name no single resource ask nothing.
    if (!usableId(userId)) {
        Q_EMIT profileLookupFinished(userId, false);
        co_return;
    }
    ApiClient& api = api_ ? *api_ : ApiClient::instance();
    ApiResult result;
    result = co_await api.getUser(userId);
    if (!self) co_return;
    const QJsonValue data = result.data;
    // Turns true only once a page is pushed; a failed request, data that is not an object and a
    // missing navigator all report false.
    bool opened = false;
    if (result.success && data.isObject()) {
        if (Navigator* navigator = key_.navigator()) {
            navigator->push(slideRoute(new contacts::UserProfilePage(data.toObject())));
            opened = true;
        }
    }
    Q_EMIT profileLookupFinished(userId, opened);
}

}  // namespace zelvora
