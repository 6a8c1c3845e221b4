// chat_send_child <profile dir> <api base> <socket url> <token> <user id>
//                 <conversation id> <peer id> <text>
// Prints "SENT <client message id>" once the text is sent, then runs until killed.
#include <QApplication>
#include <cstdio>

#include "graph/service_graph.h"
#include "messaging/chat_conversation.h"
#include "messaging/chat_message_state.h"
#include "support/plain_input.h"
#include "net/api_client.h"
#include "net/websocket_service.h"
#include "store/database_service.h"
#include "support/async.h"

using namespace zelvora;

// Builds a service graph in the given directory, waits for the socket to authenticate, opens the
// conversation, sends the text and stays in the event loop. The SENT line tells that the message
// has a local record, not that the server confirmed it. Exit codes: 2 for missing arguments, 3 for
// no authentication within 30 s, 4 for no record after the send.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Nine with the program's own name, so the eight arguments start at index 1.
    if (args.size() < 9) {
        std::fprintf(stderr, "usage: chat_send_child dir api ws token user conv peer text\n");
        return 2;
    }
    test::ServiceGraph::Options options;
    options.dir = args[1];
    options.apiBaseUrl = args[2];
    options.socketUrl = args[3];
    options.userId = args[5];
    options.deviceId = QStringLiteral("dev-a");
    test::ServiceGraph graph(options);
    graph.api->setToken(args[4]);
    test::await(graph.db->switchUser(args[5]));
    graph.ws->connect(args[4]);
    if (!test::waitUntil([&] { return graph.ws->authenticated(); }, 30'000)) return 3;
    messaging::ChatMessageState state(
        *graph.sync, messaging::ChatConversation::create(
                         {{"id", args[6]}, {"type", 0}, {"peerId", args[7]}, {"name", "peer"}}));
    test::await(state.initConversation(nullptr));
    test::PlainInput input;
    input.set(args[8]);
    state.sendTextMessage(input.text(), &input, nullptr);
    if (state.messages().isEmpty()) return 4;
    std::printf("SENT %s\n", qPrintable(state.messages().first().id));
    // Output to a pipe is buffered, and exec() keeps running, so without the flush a reader could
    // wait for the line in vain.
    std::fflush(stdout);
    return app.exec();
}
