/*
 * Fills the table of page factories that the settings list opens its rows with. Nothing is built
 * here: each factory runs when called and returns a new page, handing it the services it needs at
 * that moment.
 */
#include "settings/settings_install.h"

#include "account/session.h"
#include "account/session_manager.h"
#include "account/session_services.h"
#include "moments/moment_service.h"
#include "net/api_client.h"
#include "net/node_service.h"
#include "platform/preferences.h"
#include "settings/active_sessions_page.h"
#include "settings/feedback_page.h"
#include "settings/font_size_page.h"
#include "settings/node_selection_page.h"
#include "settings/notification_settings_page.h"
#include "settings/privacy_settings_page.h"
#include "settings/settings_pages.h"

namespace zelvora::settings {
namespace {
// Null when nobody is signed in. It is called inside the factories and not once up front, so a
// page opened after a change of session gets the current one.
sync::SyncService* signedInSync() {
    Session* session = SessionServices::current();
    return session ? &session->sync() : nullptr;
}
}  // namespace

// The lambdas capture nothing, so the returned table can be copied and kept without tying it to a
// session.
SettingsPages settingsRowPages() {
    SettingsPages pages;
    pages.notificationSettings = []() -> QWidget* { return new NotificationSettingsPage; };
    pages.privacySettings = []() -> QWidget* {
        return new PrivacySettingsPage(signedInSync(), Preferences::instance(),
                                       moments::MomentService::instance());
    };
    pages.fontSize = []() -> QWidget* { return new FontSizePage; };
    pages.activeSessions = []() -> QWidget* { return new ActiveSessionsPage(signedInSync()); };
    pages.nodeSelection = []() -> QWidget* {
        return new NodeSelectionPage(NodeService::instance());
    };
    pages.feedback = []() -> QWidget* {
        return new FeedbackPage(ApiClient::instance(), moments::MomentService::instance());
    };
    return pages;
}

}  // namespace zelvora::settings
