// The built program as a browser starts it: the desktop entry installed for
// the user, `gio open` of a link, and the first running instance handling it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "app/private_bus.h"
#include "dev_server.h"
#include "support/async.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

class LinkHandOver : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        for (const char* sub : {"home", "run", "data", "config"})
            ASSERT_TRUE(QDir(dir.path()).mkpath(sub));
        // The XDG base directory rules require the runtime directory to be accessible to its owner
        // alone.
        QFile::setPermissions(dir.filePath("run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_TRUE(server.start(0));
        bob = server.addUser("bob", "secret-pass", QStringLiteral("王大伟"));
        ASSERT_TRUE(bus.start());

        // Starts empty instead of copying the test's own environment, so the developer's real
        // home, desktop settings and session bus do not reach the processes. The server and the
        // bus are started earlier because their addresses go in here.
        env = QProcessEnvironment();
        env.insert("PATH", qEnvironmentVariable("PATH"));
        env.insert("HOME", dir.filePath("home"));
        env.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        env.insert("ZELVORA_CONFIG_URL", server.cdnUrl());
        env.insert("ZELVORA_SERVER_URL", server.origin());
        env.insert("ZELVORA_ALLOW_INSECURE", "1");

        // The installer gets the same directories as `gio` and the instances, so the entry it
        // writes for the user is one that `gio` can find.
        QProcess install;
        install.setProcessEnvironment(env);
        install.start(QStringLiteral(ZELVORA_SOURCE_DIR "/scripts/install-desktop-entry.sh"),
                      {QStringLiteral(ZELVORA_BINARY)});
        ASSERT_TRUE(install.waitForFinished(30000));
        ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    }
    void TearDown() override {
        // Each process is waited for after the kill, so none still uses the bus, the server or the
        // directory when the members are destroyed.
        for (auto& p : instances) {
            p->kill();
            p->waitForFinished(5000);
        }
    }

    QProcess* startInstance(const QStringList& args = {}) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        // Runs in the child before the program is loaded. It has the kernel kill the instance when
        // its parent goes, which covers a test run that crashes before TearDown.
        p->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral(ZELVORA_BINARY), args);
        instances.push_back(std::move(p));
        // The fixture keeps ownership. The pointer stays good when the vector grows, since only
        // the unique_ptr moves.
        return instances.back().get();
    }
    // Counts over the server's whole record, so the tests compare with running totals: one start
    // gives 1, the second 2.
    int requestsTo(const QString& path) {
        int n = 0;
        for (const RecordedRequest& r : server.requests()) n += r.path == path ? 1 : 0;
        return n;
    }

    // Declared first and so destroyed last, after the processes, the bus and the server that work
    // with it.
    QTemporaryDir dir;
    DevServer server;
    PrivateBus bus;
    QString bob;
    QProcessEnvironment env;
    std::vector<std::unique_ptr<QProcess>> instances;
};

}  // namespace

TEST_F(LinkHandOver, GioOpenReachesTheRunningInstanceAndPlainStartsStayApart) {
    QProcess* first = startInstance();
    ASSERT_TRUE(waitUntil([&] { return requestsTo("/config/cdn.json") == 1; }, 60000));
    // The link is opened only once this file exists, because a first instance that is not yet
    // ready to take links could not be handed one.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(dir.filePath("run/zelvora-links")); }));

    // As a browser would: the link goes to the handler of its scheme.
    QProcess gio;
    gio.setProcessEnvironment(env);
    gio.start("gio", {"open", "zelvora://invite?=" + bob});
    ASSERT_TRUE(gio.waitForFinished(30000));
    EXPECT_EQ(gio.exitCode(), 0) << gio.readAllStandardError().toStdString();
    // The request for bob's user record shows that the id in the link arrived and was acted on,
    // which the exit code of `gio` alone would not.
    ASSERT_TRUE(waitUntil([&] { return requestsTo("/appserver/api/user/" + bob) == 1; }, 30000));
    // The handing-over process started nothing of its own.
    pump(500);
    EXPECT_EQ(requestsTo("/config/cdn.json"), 1);
    EXPECT_EQ(first->state(), QProcess::Running);

    // A start without arguments is a normal second instance, and stays.
    QProcess* second = startInstance();
    ASSERT_TRUE(waitUntil([&] { return requestsTo("/config/cdn.json") == 2; }, 60000));
    // Leaves time for an instance that would hand over and quit late, so that "Running" means it
    // stayed.
    pump(1000);
    EXPECT_EQ(second->state(), QProcess::Running);
    EXPECT_EQ(first->state(), QProcess::Running);
}
