#pragma once

// A signed-in session for the benches that show the home screen: the account
// layer's service graph over a temp dir, its session started for a user of
// the devserver and waited for until its socket is authenticated and its
// first sync is done.

#include <QCoroTask>
#include <QUuid>
#include <memory>

#include "account/session.h"
#include "account/session_manager.h"
#include "app/initial_sync_mark.h"
#include "graph/service_graph.h"
#include "net/api_client.h"
#include "net/websocket_service.h"
#include "platform/memory_key_store.h"
#include "platform/preferences.h"
#include "support/frame_timing.h"

namespace zelvora::bench {

struct SignedInGraph {
    MemoryKeyStore credentialKeys, passwordKeys;
    std::unique_ptr<test::ServiceGraph> graph;

    // `dir` outlives the graph; `prefix` starts the per-run preferences prefix.
    SignedInGraph(const QString& dir, const QString& baseUrl, const QString& wsUrl,
                  const QString& userId, const QString& token, const QString& prefix) {
        test::ServiceGraph::Options options;
        options.dir = dir;
        options.prefsPrefix = prefix + QUuid::createUuid().toString(QUuid::Id128) + "_";
        options.apiBaseUrl = baseUrl;
        options.socketUrl = wsUrl;
        options.socket = false;
        options.account = true;
        options.credentialKeys = &credentialKeys;
        options.passwordKeys = &passwordKeys;
        graph = std::make_unique<test::ServiceGraph>(options);
        app::trackInitialSync(*graph->sessions);
        graph->api->setToken(token);
        graph->prefs->setValue(QStringLiteral("userId"), userId);
        QCoro::waitFor(graph->sessions->start(userId, token));
        waitFor([&] {
            Session* s = graph->sessions->current();
            return s && s->socket().authenticated() && app::InitialSyncMark::of(*s) &&
                   app::InitialSyncMark::of(*s)->done();
        });
    }
    Session& session() { return *graph->sessions->current(); }
};

}  // namespace zelvora::bench
