#pragma once

// One instance signed in through the real login page, with the home shell
// after it: a devserver on loopback, a real SQLite store, real widgets
// offscreen. The credential store is the in-memory stand-in of the platform
// seam (what is tested here is the home screen, not the keyring).

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUuid>
#include <memory>

#include "account/agreement_check_row.h"
#include "account/login_page.h"
#include "account/session.h"
#include "account/session_manager.h"
#include "account/session_services.h"
#include "app/home_shell.h"
#include "app/home_shell_state.h"
#include "app/initial_sync_mark.h"
#include "dev_server.h"
#include "graph/service_graph.h"
#include "net/net_settings.h"
#include "net/websocket_service.h"
#include "platform/clock.h"
#include "platform/external_url.h"
#include "platform/memory_key_store.h"
#include "support/async.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/toast.h"
#include "ui/toast_view.h"
#include "ui/widgets/login_text_field.h"
#include "ui/widgets/tick_box.h"
#include "ui/widgets/pill_button.h"

namespace zelvora::test {

// The real clock, except that the moments poll's 120 s take 150 ms.
class PollClock : public ManualClock {
public:
    PollClock() : ManualClock(1'700'000'000'000, 1) {}
    int delayMs(int nominalMs) const override {
        return nominalMs == app::HomeShellState::kMomentsPollMs ? 150 : nominalMs;
    }
};

class HomeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::setCurrent(&clock);
        Navigator::setAnimationsEnabled(false);
        NetSettings::setAllowInsecure(true);
        ASSERT_TRUE(dir.isValid());
        server = std::make_unique<DevServer>();
        ASSERT_TRUE(server->start(0));
        server->setOfferProtobuf(false);
        alice = server->addUser("alice", "alice-pass", QStringLiteral("林小雨"));
        bob = server->addUser("bob", "bob-pass", QStringLiteral("王大伟"));
        dave = server->addUser("dave", "dave-pass", QStringLiteral("张伟"));
        aliceBob = server->addFriendship(alice, bob);

        ServiceGraph::Options options;
        options.dir = dir.path();
        options.prefsPrefix = "h" + QUuid::createUuid().toString(QUuid::Id128) + "_";
        options.apiBaseUrl = server->baseUrl();
        options.socketUrl = server->wsUrl();
        options.deviceId = QStringLiteral("home-test-device");
        options.socket = false;
        options.account = true;
        options.credentialKeys = &credentialKeys;
        options.passwordKeys = &passwordKeys;
        graph = std::make_unique<ServiceGraph>(options);
        services = graph->services.get();
        sessions = graph->sessions.get();
        app::trackInitialSync(*sessions);
        LoginPage::setHomePageFactory(
            [](SessionServices& s) -> QWidget* { return new app::HomeShell(s); });
        setExternalUrlOpener([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
    }

    void TearDown() override {
        dismissToast();
        setExternalUrlOpener(nullptr);
        app::trackInitialSync(*sessions);
        LoginPage::setHomePageFactory(nullptr);
        delete nav;
        nav = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        graph.reset();
        server.reset();
        Clock::setCurrent(nullptr);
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

    static QString toastText() {
        auto* t = qobject_cast<ToastView*>(currentToast());
        return t ? t->message() : QString();
    }

    int requestsTo(const QString& path, int status = -1) const {
        int n = 0;
        for (const RecordedRequest& r : server->requests())
            if (r.path == "/appserver" + path && (status < 0 || r.status == status)) ++n;
        return n;
    }

    PollClock clock;
    QTemporaryDir dir;
    MemoryKeyStore credentialKeys;
    MemoryKeyStore passwordKeys;
    std::unique_ptr<DevServer> server;
    QString alice, bob, dave, aliceBob;
    std::unique_ptr<ServiceGraph> graph;
    SessionServices* services = nullptr;
    SessionManager* sessions = nullptr;
    Navigator* nav = nullptr;
    QList<QUrl> opened;
};

}  // namespace zelvora::test
