/*
 * Connects the chat and message rendering code to the running session by handing it factories and
 * lookup functions. The callbacks here that need a session ask SessionServices::current() when
 * they are called, so they follow a change of account without a second install, and give nullptr
 * or an empty value when signed out.
 */
#include "app/chat_page_install.h"

#include <QJsonObject>
#include <QPointer>

#include "account/session.h"
#include "account/session_manager.h"
#include "account/session_services.h"
#include "chat/page/chat_page.h"
#include "chat/page/chat_page_extensions.h"
#include "chat/search/message_search_install.h"
#include "chat/selection/chat_selection_install.h"
#include "chat/selection/forward_picker_page.h"
#include "chat/settings/chat_settings_install.h"
#include "net/api_client.h"
#include "net/websocket_service.h"
#include "render/card_bodies.h"
#include "render/chat_record_page.h"
#include "render/file_bubble.h"
#include "render/image_viewer_page.h"
#include "render/media_bodies.h"
#include "render/message_content_builder.h"
#include "render/page_factories.h"
#include "render/speech_to_text.h"
#include "render/sticker_service.h"
#include "render/voice_bubble.h"
#include "sync/sync_service.h"
#include "ui/chat_page_factory.h"

namespace zelvora::app {

namespace {
// The signed-in user's conversations, for pages outside chat (a meeting
// shared into a conversation).
QCoro::Task<std::optional<QJsonObject>> pickStoredConversation(QWidget*) {
    Session* session = SessionServices::current();
    // Signed out, the caller gets nullopt and no picker opens.
    if (!session) co_return std::nullopt;
    std::optional<QJsonObject> chosen;
    chosen = co_await chat::openForwardPickerPage(session->sync().db(), std::nullopt);
    co_return chosen;
}
}  // namespace

void installChatPage() {
    ui::setChatPageFactory([](const ui::ChatRouteArgs& args) -> QWidget* {
        Session* session = SessionServices::current();
        // Signed out there is no conversation to show: nothing opens.
        if (!session) return nullptr;
        // Created without a parent: whoever asked for the page has to place it in a widget tree or
        // delete it.
        return new chat::ChatPage(session->sync(), args);
    });

    // These registrations all go to the one shared builder, so what they add is there wherever
    // instance() is used.
    render::registerMediaBodies(render::MessageContentBuilder::instance());
    render::registerCardBodies(render::MessageContentBuilder::instance());
    render::registerFileBubble(render::MessageContentBuilder::instance());
    render::registerVoiceBubble(render::MessageContentBuilder::instance());
    render::registerMergedForwardBubble(render::MessageContentBuilder::instance());
    // A function is passed instead of a store pointer, because the store is reached through the
    // session, which can change after this call.
    render::installVoiceServices([]() -> DatabaseService* {
        Session* session = SessionServices::current();
        return session ? &session->db() : nullptr;
    });
    // ApiClient is shared by the whole process, so the session is tested first; a null text stands
    // for signed out.
    render::installSpeechToText(
        [] { return SessionServices::current() ? ApiClient::instance().token() : QString(); });
    render::installStickerService([]() -> DatabaseService* {
        Session* session = SessionServices::current();
        return session ? &session->sync().db() : nullptr;
    });

    // The current set is read, changed and written back, so factories registered elsewhere
    // survive. An image viewer that is already set is kept, while the conversation picker is
    // replaced in any case.
    render::PageFactories pages = render::pageFactories();
    if (!pages.imageViewer)
        pages.imageViewer = [](const render::MediaList& items, int index) -> QWidget* {
            return new render::ImageViewerPage(items, index);
        };
    pages.conversationPicker = pickStoredConversation;
    render::setPageFactories(std::move(pages));
    chat::installChatSelection();
    chat::installChatSettings();
    chat::installMessageSearch([]() -> DatabaseService* {
        Session* session = SessionServices::current();
        return session ? &session->sync().db() : nullptr;
    });
}

}  // namespace zelvora::app
