#pragma once

// The devserver in this thread with alice ("林小雨") signed in, and a service
// graph over a temp dir talking to it as her: for the benches of pages that
// load from the server.

#include <QCoroTask>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "dev_server.h"
#include "graph/service_graph.h"
#include "net/api_client.h"
#include "store/database_service.h"

namespace zelvora::bench {

struct LocalServerGraph {
    QTemporaryDir dir;
    DevServer server;
    QString alice, token;
    std::unique_ptr<test::ServiceGraph> graph;

    // `seed` fills the server once alice exists, before the graph is made.
    explicit LocalServerGraph(const std::function<void(LocalServerGraph&)>& seed = {}) {
        server.setRecording(false);
        server.start(0);
        alice = server.addUser(QStringLiteral("alice"), QStringLiteral("secret-pass"),
                               QStringLiteral("林小雨"));
        if (seed) seed(*this);
        token = server.issueToken(alice, QStringLiteral("bench"));
        test::ServiceGraph::Options o;
        o.dir = dir.path();
        o.apiBaseUrl = server.baseUrl();
        o.socketUrl = server.wsUrl();
        o.userId = alice;
        graph = std::make_unique<test::ServiceGraph>(o);
        QCoro::waitFor(graph->db->switchUser(alice));
        graph->api->setToken(token);
    }
};

}  // namespace zelvora::bench
