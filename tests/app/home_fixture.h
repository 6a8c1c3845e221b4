#pragma once

// One instance signed in through the real login page, with the home shell
// after it: a devserver on loopback, a real SQLite store, real widgets
// offscreen. The credential store is the in-memory stand-in of the platform
// seam (what is tested here is the home screen, not the keyring).

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonObject>
#include <QPointer>
#include <QTest>
#include <algorithm>
#include <memory>

#include "account/agreement_check_row.h"
#include "account/login_page.h"
#include "account/session.h"
#include "account/session_manager.h"
#include "account/session_services.h"
#include "app/home_install.h"
#include "app/home_shell.h"
#include "app/home_shell_state.h"
#include "app/initial_sync_mark.h"
#include "net/api_client.h"
#include "net/websocket_service.h"
#include "platform/clock.h"
#include "platform/memory_key_store.h"
#include "support/async.h"
#include "support/server_world_fixture.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/toast.h"
#include "ui/widgets/login_text_field.h"
#include "ui/widgets/pill_button.h"
#include "ui/widgets/tick_box.h"

namespace zelvora::test {

// The real clock, except that the moments poll's 120 s take 150 ms.
class PollClock : public ManualClock {
public:
    PollClock() : ManualClock(1'700'000'000'000, 1) {}
    int delayMs(int nominalMs) const override {
        return nominalMs == app::HomeShellState::kMomentsPollMs ? 150 : nominalMs;
    }
};

class HomeFixture : public ServerWorldFixture {
protected:
    void SetUp() override {
        startWorld(clock);
        if (HasFatalFailure()) return;
        alice = server->addUser("alice", "alice-pass", QStringLiteral("林小雨"));
        bob = server->addUser("bob", "bob-pass", QStringLiteral("王大伟"));
        dave = server->addUser("dave", "dave-pass", QStringLiteral("张伟"));
        aliceBob = server->addFriendship(alice, bob);

        ServiceGraph::Options options = graphOptions("h");
        options.deviceId = QStringLiteral("home-test-device");
        options.credentialKeys = &credentialKeys;
        options.passwordKeys = &passwordKeys;
        graph = std::make_unique<ServiceGraph>(options);
        services = graph->services.get();
        sessions = graph->sessions.get();
        app::trackInitialSync(*sessions);
        // The app's own start-up wiring, over this test's services; what it
        // reaches through the process-wide client goes to the devserver too.
        SessionServices::setProcessWide(services);
        ApiClient::instance().setBaseUrl(server->baseUrl());
        app::installHomeShell();
    }

    void TearDown() override {
        dismissToast();
        app::trackInitialSync(*sessions);
        LoginPage::setHomePageFactory(nullptr);
        delete nav;
        nav = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SessionServices::setProcessWide(nullptr);
        stopWorld();
    }

    // Signs `user` in through the login page in a window of `size`; true once
    // the home shell shows with an authenticated socket.
    bool signIn(const QString& user, const QString& password, QSize size = {1200, 800}) {
        if (!nav) {
            nav = new Navigator;
            nav->resize(size);
            nav->show();
            QApplication::setActiveWindow(nav);
        }
        auto* page = new LoginPage(*services);
        nav->resetTo(page);
        QTest::keyClicks(page->usernameField()->lineEdit(), user);
        QTest::keyClicks(page->passwordField()->lineEdit(), password);
        QTest::mouseClick(page->agreementRow()->tickBox(), Qt::LeftButton);
        QTest::mouseClick(page->loginButton(), Qt::LeftButton);
        return waitUntil([&] { return shell() && authenticated(); });
    }

    app::HomeShell* shell() const {
        return nav ? qobject_cast<app::HomeShell*>(nav->top()) : nullptr;
    }
    app::HomeShellState* state() const { return shell() ? shell()->state() : nullptr; }
    LoginPage* loginPage() const { return nav ? qobject_cast<LoginPage*>(nav->top()) : nullptr; }
    Session* session() const { return sessions->current(); }
    bool authenticated() const { return session() && session()->socket().authenticated(); }

    // How many requests went to `path` (answered with `status`, when given).
    int requestsTo(const QString& path, int status = -1) const {
        const QList<RecordedRequest> all = ServerWorldFixture::requestsTo(path);
        return int(std::count_if(all.begin(), all.end(), [&](const RecordedRequest& r) {
            return status < 0 || r.status == status;
        }));
    }

    PollClock clock;
    MemoryKeyStore credentialKeys;
    MemoryKeyStore passwordKeys;
    QString dave, aliceBob;
    SessionServices* services = nullptr;
    SessionManager* sessions = nullptr;
    Navigator* nav = nullptr;
};

}  // namespace zelvora::test
