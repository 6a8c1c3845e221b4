// Pressing "登录" to the home page shown with an authenticated socket, in ms,
// against the devserver on loopback, with a real SQLite store and the
// Secret Service (run inside a D-Bus session with an unlocked keyring, as
// scripts/test.sh does). Each iteration signs out again untimed.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include "account/agreement_check_row.h"
#include "account/home_placeholder_page.h"
#include "account/login_page.h"
#include "account/logout_service.h"
#include "account/push_service.h"
#include "account/saved_accounts_service.h"
#include "account/secure_store.h"
#include "account/session.h"
#include "account/session_manager.h"
#include "dev_server.h"
#include "graph/service_graph.h"
#include "net/net_settings.h"
#include "net/websocket_service.h"
#include "support/bench_main.h"
#include "ui/navigator.h"
#include "ui/widgets/login_text_field.h"
#include "ui/widgets/pill_button.h"
#include "ui/widgets/tick_box.h"

using namespace zelvora;

namespace {

bool spinUntil(const std::function<bool()>& cond, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!cond()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void BM_LoginToConnectedHome(benchmark::State& state) {
    NetSettings::setAllowInsecure(true);
    Navigator::setAnimationsEnabled(false);
    QTemporaryDir dir;
    DevServer server;
    server.start(0);
    server.setOfferProtobuf(false);
    server.addUser("alice", "secret-pass", QStringLiteral("爱丽丝"));
    test::ServiceGraph::Options options;
    options.dir = dir.path();
    options.prefsPrefix = "b" + QUuid::createUuid().toString(QUuid::Id128) + "_";
    options.apiBaseUrl = server.baseUrl();
    options.socketUrl = server.wsUrl();
    options.socket = false;
    options.account = true;
    test::ServiceGraph graph(options);
    SessionServices& services = *graph.services;
    SavedAccountsService& accounts = *graph.accounts;
    const auto connected = [&] {
        Session* session = graph.sessions->current();
        return session && session->socket().status() == WsStatus::connected;
    };

    Navigator nav;
    nav.resize(1200, 800);
    nav.show();
    for (auto _ : state) {
        state.PauseTiming();
        auto* page = new LoginPage(services);
        nav.resetTo(page);
        QTest::keyClicks(page->usernameField()->lineEdit(), "alice");
        QTest::keyClicks(page->passwordField()->lineEdit(), "secret-pass");
        QTest::mouseClick(page->agreementRow()->tickBox(), Qt::LeftButton);
        state.ResumeTiming();

        QTest::mouseClick(page->loginButton(), Qt::LeftButton);
        const bool ok = spinUntil([&] {
            return qobject_cast<HomePlaceholderPage*>(nav.top()) != nullptr && connected();
        });

        state.PauseTiming();
        if (!ok) {
            // Say where it stopped: still on the login page (with its error
            // line, or a toast when the session could not start), or on the
            // home page without an authenticated socket.
            const bool home = qobject_cast<HomePlaceholderPage*>(nav.top()) != nullptr;
            auto* login = qobject_cast<LoginPage*>(nav.top());
            const QString why =
                home    ? QStringLiteral("home page shown, socket not connected")
                : login ? QStringLiteral("still on the login page: ") +
                              login->errorText().value_or(QStringLiteral("no error line"))
                        : QStringLiteral("no page");
            state.SkipWithError(why.toStdString().c_str());
            break;
        }
        LogoutService logout(services);
        QCoro::waitFor(logout.logout());
        spinUntil([&] { return server.sessionsOf(server.userIdByName("alice")).isEmpty(); });
        state.ResumeTiming();
    }
    QCoro::waitFor(accounts.deletePassword(server.userIdByName("alice")));
}
BENCHMARK(BM_LoginToConnectedHome)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    return zelvora::bench::runNamedBenchmarks<QApplication>(argc, argv);
}
