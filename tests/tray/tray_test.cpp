// The tray under xcb as a desktop shows it. The program starts its own Xvfb
// display and private bus before the toolkit starts; TrayWithHost runs with a
// stand-in StatusNotifierWatcher (another process: registering an item blocks
// until the watcher answers), TrayWithoutHost without one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/root_view.h"
#include "app/window_event_handler.h"
#include "platform/preferences.h"
#include "support/async.h"
#include "ui/navigator.h"

// Closes the main window under a private X display and checks whether it goes to the tray or the
// task bar. main starts the helper processes in order of need and sets the environment before
// QApplication reads it, then runs the tests and stops the helpers. One run covers one situation:
// g_withHost is fixed from the test filter, and the fixture for the other situation skips itself.
// With a host, the tests act as the desktop does, calling the tray item and its menu over a second
// bus connection.
extern char** environ;

using namespace zelvora;
using zelvora::test::pump;
using zelvora::test::waitUntil;

namespace {

// In starting order; stopChildren walks it backwards.
std::vector<pid_t> g_children;
bool g_withHost = false;
std::string g_busAddress;

// Starts a program; returns the first line it writes to the descriptor
// `lineFd` names in its arguments ("%FD%"), or to stdout when none does.
std::string spawnAndReadLine(std::vector<std::string> args) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    // pipe() sets no close-on-exec flag, so the child inherits the write end under the same
    // number: if fds[1] is 6, "%FD%" becomes "6".
    for (auto& a : args)
        if (a == "%FD%") a = std::to_string(fds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Must come after the replacement above: finding the number among the arguments means the
    // child was told where to write.
    const bool toStdout = std::find(args.begin(), args.end(), std::to_string(fds[1])) == args.end();
    if (toStdout) posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // The pointers refer into the strings of args, which must stay unchanged until the spawn; the
    // list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end has to go, or the read below would never see the end of
    // the stream when a child exits without writing a line.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return {};
    }
    // Recorded before the read, so stopChildren also reaches a child that started but gave no
    // line.
    g_children.push_back(pid);
    std::string line;
    // Read byte by byte up to the newline. If the stream ends first, the caller gets what came so
    // far, possibly an empty string.
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    return line;
}

// Ends the helpers in reverse, so that the watcher goes before its bus and the bus before the
// display. Each is waited for, which leaves no zombies, and the cleared list makes a second call
// do nothing.
void stopChildren() {
    for (auto it = g_children.rbegin(); it != g_children.rend(); ++it) {
        kill(*it, SIGTERM);
        waitpid(*it, nullptr, 0);
    }
    g_children.clear();
}

class TrayFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Navigator::setAnimationsEnabled(false);
        ASSERT_TRUE(dir.isValid());
        // The handler gets a plain pointer to these preferences; as a member they outlive the
        // window deleted in TearDown.
        prefs = std::make_unique<Preferences>(dir.filePath("prefs.ini"), "t_");
        // Remembered "minimise": every close goes to the tray at once.
        prefs->setValue("window_close_remember", true);
        prefs->setValue("window_close_behavior", "minimize");
        window = new MainWindow;
        window->resize(900, 650);
        root = new RootView(key, window);
        window->setContent(root);
        handler = new WindowEventHandler(*window, key, prefs.get(), nullptr, window);
        // Exit only counts here, so the test process keeps running and can check the number.
        handler->setExitAction([this] { ++exits; });
        window->show();
        ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }, 5000));
    }
    // Also runs after a skipped SetUp, where window is still null and the delete does nothing.
    void TearDown() override { delete window; }

    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    NavigatorKey key;
    MainWindow* window = nullptr;
    RootView* root = nullptr;
    WindowEventHandler* handler = nullptr;
    int exits = 0;
};

class TrayWithHost : public TrayFixture {
protected:
    void SetUp() override {
        // The skip returns from SetUp, so no window is built and the test body does not run.
        if (!g_withHost) GTEST_SKIP() << "run with a tray host only";
        TrayFixture::SetUp();
        caller = QDBusConnection::connectToBus(QString::fromStdString(g_busAddress), "caller");
    }

    // The item the watcher knows: "service/path" or a bare service name.
    QString itemService() {
        QDBusMessage get = QDBusMessage::createMethodCall("org.kde.StatusNotifierWatcher",
                                                          "/StatusNotifierWatcher",
                                                          "org.freedesktop.DBus.Properties", "Get");
        get << QString("org.kde.StatusNotifierWatcher") << QString("RegisteredStatusNotifierItems");
        QString service;
        waitUntil(
            [&] {
                // A blocking call is fine here, as the watcher answers from another process.
                const QDBusMessage reply = caller.call(get);
                if (reply.arguments().isEmpty()) return false;
                // An error reply carries no list and converts to an empty one, so the polling goes
                // on as it does before the item has registered.
                const QStringList items =
                    reply.arguments().at(0).value<QDBusVariant>().variant().toStringList();
                if (items.isEmpty()) return false;
                // Keeps what precedes the first slash: ":1.5/StatusNotifierItem" gives ":1.5", and
                // a bare name stays whole.
                service = items.first().section('/', 0, 0);
                return true;
            },
            10000);
        // Empty after the time-out; the test asserts on that.
        return service;
    }

    // Calls a method of our own item without blocking the loop that answers it.
    void callItem(const QString& service, const QString& path, const QString& iface,
                  const QString& method, const QVariantList& args) {
        QDBusMessage msg = QDBusMessage::createMethodCall(service, path, iface, method);
        msg.setArguments(args);
        QDBusPendingCall pending = caller.asyncCall(msg);
        // The outcome is not returned: a call that failed shows in the caller's next check of the
        // window or the exit count.
        waitUntil([&] { return pending.isFinished(); }, 10000);
    }

    // The menu's entry ids by label, from GetLayout of "/MenuBar".
    QMap<QString, int> menuIds(const QString& service) {
        QDBusMessage msg = QDBusMessage::createMethodCall(service, "/MenuBar",
                                                          "com.canonical.dbusmenu", "GetLayout");
        // From the root entry 0, at unlimited depth (-1), with an empty name list for all
        // properties.
        msg << 0 << -1 << QStringList();
        QDBusPendingCall pending = caller.asyncCall(msg);
        waitUntil([&] { return pending.isFinished(); }, 10000);
        QMap<QString, int> ids;
        const QDBusMessage reply = pending.reply();
        // A good reply holds a revision and the layout. With fewer arguments the map stays empty
        // and the test fails on the missing label.
        if (reply.arguments().size() < 2) return ids;
        const QDBusArgument layout = reply.arguments().at(1).value<QDBusArgument>();
        // A std::function, because the lambda calls itself for the children.
        std::function<void(const QDBusArgument&)> walk = [&](const QDBusArgument& node) {
            int id = 0;
            QVariantMap props;
            node.beginStructure();
            // The fields must be read in the order they were sent: id, properties, then the array
            // of children, each wrapped in a variant.
            node >> id >> props;
            // Entries without a label, such as separators, are left out but their children are
            // still walked.
            if (props.contains("label")) ids.insert(props.value("label").toString(), id);
            node.beginArray();
            while (!node.atEnd()) {
                QDBusVariant child;
                node >> child;
                walk(child.variant().value<QDBusArgument>());
            }
            node.endArray();
            node.endStructure();
        };
        walk(layout);
        return ids;
    }

    // QDBusConnection has no default constructor; this unconnected one is replaced in SetUp.
    QDBusConnection caller{QString()};
};

class TrayWithoutHost : public TrayFixture {
protected:
    void SetUp() override {
        if (g_withHost) GTEST_SKIP() << "run without a tray host only";
        TrayFixture::SetUp();
    }
};

}  // namespace

TEST_F(TrayWithHost, ActivateAndTheMenuShowTheWindowAndExitQuits) {
    // With "minimize" remembered, closing hides the window instead of quitting.
    window->close();
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }, 5000));
    ASSERT_TRUE(handler->isTraySetUp());
    const QString service = itemService();
    ASSERT_FALSE(service.isEmpty());

    // A click on the icon (the host calls Activate): shown and raised.
    callItem(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", {0, 0});
    ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }, 5000));
    EXPECT_FALSE(window->isMinimized());

    // Looked up by label, since the ids are given out by the program's menu.
    const QMap<QString, int> ids = menuIds(service);
    ASSERT_TRUE(ids.contains(QStringLiteral("显示窗口"))) << ids.keys().join(',').toStdString();
    ASSERT_TRUE(ids.contains(QStringLiteral("退出")));

    // Hidden again, so that the next appearance can only come from the menu entry.
    window->close();
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }, 5000));
    // The argument types must match the method's signature: int id, event name, a variant, and an
    // unsigned timestamp, hence 0u.
    callItem(service, "/MenuBar", "com.canonical.dbusmenu", "Event",
             {ids.value(QStringLiteral("显示窗口")), QString("clicked"),
              QVariant::fromValue(QDBusVariant(QString())), 0u});
    ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }, 5000));

    // Neither the two closes nor the show entry may count as an exit; the single one below comes
    // from its own entry.
    EXPECT_EQ(exits, 0);
    callItem(service, "/MenuBar", "com.canonical.dbusmenu", "Event",
             {ids.value(QStringLiteral("退出")), QString("clicked"),
              QVariant::fromValue(QDBusVariant(QString())), 0u});
    ASSERT_TRUE(waitUntil([&] { return exits == 1; }, 5000));
}

TEST_F(TrayWithoutHost, MinimiseStaysInTheTaskBar) {
    window->close();
    // A fixed wait, because the test checks that something does not happen: no tray is set up.
    pump(300);
    EXPECT_FALSE(handler->isTraySetUp());
    // Qt still reports a minimised window as visible, which tells it apart from one hidden to the
    // tray.
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isMinimized());
}

int main(int argc, char** argv) {
    std::string filter;
    // Read here because the helpers start before InitGoogleTest parses the arguments.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--gtest_filter=", 0) == 0) filter = argv[i];
    // Without a filter the host is present. "--gtest_filter=TrayWithoutHost.*" makes this false,
    // and so does a filter naming both fixtures.
    g_withHost = filter.find("TrayWithoutHost") == std::string::npos;

    ::signal(SIGPIPE, SIG_IGN);
    // Xvfb picks a free display and reports its number; "99" becomes ":99" below.
    const std::string display = spawnAndReadLine(
        {"Xvfb", "-displayfd", "%FD%", "-screen", "0", "1280x900x24", "-nolisten", "tcp"});
    if (display.empty()) {
        std::fprintf(stderr, "tray test: Xvfb did not start\n");
        return 1;
    }
    setenv("DISPLAY", (":" + display).c_str(), 1);
    // Staying in the foreground keeps the recorded pid that of the daemon itself, so stopChildren
    // can end it.
    g_busAddress = spawnAndReadLine({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
    if (g_busAddress.empty()) {
        stopChildren();
        return 1;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", g_busAddress.c_str(), 1);
    // The watcher prints READY only once it owns its name, so the tray item finds it when it
    // registers.
    if (g_withHost &&
        spawnAndReadLine({ZELVORA_FAKE_SNI_WATCHER, "--bus", g_busAddress}) != "READY") {
        stopChildren();
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int rc = 0;
    {
        // The inner block destroys the application before stopChildren takes away its display and
        // bus.
        QStandardPaths::setTestModeEnabled(true);
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        rc = RUN_ALL_TESTS();
    }
    stopChildren();
    return rc;
}
