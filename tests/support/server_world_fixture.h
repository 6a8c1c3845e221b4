#pragma once

// The common ground of the fixtures that run one instance against a real
// devserver on loopback: the process pointed at the test's clock, insecure
// loopback addresses allowed, no page animations, the links the app opens
// caught, the server started (JSON frames only) and the options of a
// signed-out service graph over this test's folder. Users, the graph itself
// and the windows are the subclass's.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>
#include <memory>

#include "dev_server.h"
#include "graph/service_graph.h"
#include "net/net_settings.h"
#include "platform/clock.h"
#include "platform/external_url.h"
#include "ui/navigator.h"
#include "ui/toast.h"
#include "ui/toast_view.h"

namespace zelvora::test {

class ServerWorldFixture : public ::testing::Test {
protected:
    // Check HasFatalFailure() after it: a failed start ends only this call.
    void startWorld(Clock& clock) {
        Clock::setCurrent(&clock);
        Navigator::setAnimationsEnabled(false);
        NetSettings::setAllowInsecure(true);
        setExternalUrlOpener([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
        ASSERT_TRUE(dir.isValid());
        server = std::make_unique<DevServer>();
        ASSERT_TRUE(server->start(0));
        server->setOfferProtobuf(false);
    }

    // Graph and server gone, the clock and the link opener the process's again.
    void stopWorld() {
        setExternalUrlOpener(nullptr);
        graph.reset();
        server.reset();
        Clock::setCurrent(nullptr);
    }

    // A signed-out instance with account services and no socket of its own;
    // the preferences under a fresh prefix starting with `prefix`.
    ServiceGraph::Options graphOptions(const QString& prefix) const {
        ServiceGraph::Options options;
        options.dir = dir.path();
        options.prefsPrefix = prefix + QUuid::createUuid().toString(QUuid::Id128) + "_";
        options.apiBaseUrl = server->baseUrl();
        options.socketUrl = server->wsUrl();
        options.socket = false;
        options.account = true;
        return options;
    }

    QList<RecordedRequest> requestsTo(const QString& path) const {
        QList<RecordedRequest> out;
        for (const RecordedRequest& r : server->requests())
            if (r.path == "/appserver" + path) out.append(r);
        return out;
    }
    static QJsonObject bodyOf(const RecordedRequest& r) {
        return QJsonDocument::fromJson(r.body).object();
    }
    static QString toastText() {
        auto* toast = qobject_cast<ToastView*>(currentToast());
        return toast ? toast->message() : QString();
    }

    QTemporaryDir dir;
    std::unique_ptr<DevServer> server;
    QString alice, bob;
    std::unique_ptr<ServiceGraph> graph;
    QList<QUrl> opened;
};

}  // namespace zelvora::test
