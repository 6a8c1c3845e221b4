#include "app/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <cstdio>

#include "account/secure_store.h"
#include "app/desktop_notification_service.h"
#include "app/main_window.h"
#include "app/message_banner_service.h"
#include "app/notification_bootstrap.h"
#include "app/root_view.h"
#include "calls/call_service.h"
#include "meetings/meeting_floating.h"
#include "net/api_client.h"
#include "net/net_settings.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "support/async.h"
#include "support/key_store_result.h"
#include "ui/font_scale_settings.h"
#include "ui/navigator.h"

using namespace zelvora;
using zelvora::test::await;

namespace {
// Everything written to stderr (where log lines go) while it lives.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        file_.open();
        ::dup2(file_.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }
    QStringList lines() {
        restore();
        QFile read(file_.fileName());
        read.open(QIODevice::ReadOnly);
        return QString::fromUtf8(read.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_ = -1;
};

// The position of the first line that starts with `prefix`, or -1.
qsizetype lineIndex(const QStringList& lines, const QString& prefix) {
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith(prefix)) return i;
    return -1;
}

// A node-file address that refuses connections, so node selection ends at once.
QString refusedConfigUrl() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/config/cdn.json").arg(port);
}
}  // namespace

// Start-up is the first thing a client process does, and it leaves its
// process-wide services behind. ctest runs every test in a process of its
// own; when more tests share this process, the test runs alone in a new one.
TEST(StartupTest, RunsInOrderAndShowsTheLoginPage) {
    if (::testing::UnitTest::GetInstance()->test_to_run_count() > 1) {
        QProcess alone;
        alone.setProcessChannelMode(QProcess::MergedChannels);
        alone.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=StartupTest.RunsInOrderAndShowsTheLoginPage")});
        ASSERT_TRUE(alone.waitForFinished(120000)) << "the start-up test did not end in 120 s";
        const QByteArray output = alone.readAll();
        EXPECT_EQ(alone.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(alone.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        return;
    }
    NetSettings::setAllowInsecure(true);
    NetSettings::setConfigUrl(refusedConfigUrl());
    {
        // What an earlier run of this very process id would have left.
        Preferences earlier(Preferences::defaultFilePath(), Preferences::defaultKeyPrefix());
        earlier.setValue("token", "legacy-abc");
        earlier.sync();
        // The font scale is the device's: any earlier run left it for every instance.
        Preferences device(Preferences::defaultFilePath(), QString());
        device.setValue("fontSizeScale", 1.25);
        device.sync();
    }
    ASSERT_FALSE(Preferences::isOpen());
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // Each step is recorded as it is reached: its trace line or its own log line.
    qputenv("ZELVORA_STARTUP_TRACE", "1");
    // The push-registration lines are debug lines: on here, off in a plain run (below).
    setDebugLoggingEnabled(true);
    QStringList lines;
    {
        StderrCapture capture;
        ASSERT_TRUE(await(runStartup(*app)));
        lines = capture.lines();
    }
    const QStringList steps{
        "[Startup] theme",
        "[Startup] media",
        "[Startup] prefs",
        "[Startup] token",
        "==== APN DEBUG: App Booting ====",
        "==== APN DEBUG: Non-iOS, skip LocalNetwork/Region bootstrap ====",
        "[Startup] nodes",
        "==== APN DEBUG: Token is null or desktop, skipping auto-login ====",
        "[Startup] services",
        "==== APN DEBUG: Removing native splash ====",
        "[Startup] window",
        "[Startup] shown",
    };
    qsizetype previous = -1;
    for (const QString& step : steps) {
        const qsizetype at = lineIndex(lines, step);
        EXPECT_GT(at, previous) << step.toStdString() << " out of order in:\n"
                                << lines.join('\n').toStdString();
        previous = std::max(previous, at);
    }

    // Preferences: opened under the per-process prefix, which can no longer change.
    EXPECT_TRUE(Preferences::isOpen());
    EXPECT_EQ(Preferences::instance().prefix(), Preferences::defaultKeyPrefix());
    EXPECT_FALSE(Preferences::setKeyPrefix("other_"));

    // The legacy token moved, and was handed to the HTTP client.
    EXPECT_EQ(ApiClient::instance().token(), QStringLiteral("legacy-abc"));
    EXPECT_EQ(await(SecureStore::instance().readAuthToken()), QStringLiteral("legacy-abc"));
    EXPECT_FALSE(Preferences::instance().contains("token"));

    EXPECT_DOUBLE_EQ(FontScaleSettings::instance().value(), 1.25);

    // Hand-overs of the navigator key.
    NavigatorKey* key = &navigatorKey();
    EXPECT_EQ(CallService::instance().navigatorKey(), key);
    EXPECT_EQ(MeetingFloating::instance().navigatorKey(), key);
    EXPECT_EQ(MessageBannerService::instance().navigatorKey(), key);
    EXPECT_EQ(DesktopNotificationService::instance().navigatorKey(), key);
    EXPECT_TRUE(NotificationBootstrap::instance().started());

    // The window and the root view on its first page.
    MainWindow* window = mainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Zelvora"));
    // A screen reader meets a window named "Zelvora".
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(window);
    EXPECT_EQ(a->role(), QAccessible::Window);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Zelvora"));
    // 1200 × 800 at least 800 × 600, the frame inside the screen's free area.
    const QRect area = window->screen()->availableGeometry();
    const QSize free = area.size() - (window->frameGeometry().size() - window->size());
    EXPECT_EQ(window->size(), QSize(1200, 800).boundedTo(free));
    EXPECT_EQ(window->minimumSize(), QSize(800, 600).boundedTo(free));
    EXPECT_TRUE(area.contains(window->frameGeometry()));
    EXPECT_TRUE(window->isVisible());
    ASSERT_NE(rootView(), nullptr);
    EXPECT_TRUE(rootView()->isLoginShown());
    EXPECT_EQ(key->navigator(), rootView()->navigator());

    EXPECT_TRUE(succeeded(await(SecureStore::instance().clearSecureStore())));
    window->exitApp();
}

// The client itself, from main() on: the key prefix is set before anything
// opens the preference store, so start-up never complains about its order.
TEST(StartupTest, TheClientSetsTheKeyPrefixBeforeThePreferenceStoreOpens) {
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    env.insert("XDG_CACHE_HOME", dir.filePath("cache"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ZELVORA_STARTUP_PROBE", "1");  // ends after the first frame
    env.insert("ZELVORA_CONFIG_URL", refusedConfigUrl());
    env.insert("ZELVORA_ALLOW_INSECURE", "1");
    env.remove("ZELVORA_DEBUG");
    QProcess client;
    client.setProcessEnvironment(env);
    client.start(QStringLiteral(ZELVORA_BINARY), {});
    ASSERT_TRUE(client.waitForFinished(60000)) << "the client did not show its window in 60 s";
    const QString out = QString::fromUtf8(client.readAllStandardOutput());
    const QString err = QString::fromUtf8(client.readAllStandardError());
    EXPECT_TRUE(out.contains(QStringLiteral("first_frame_ms=")))
        << out.toStdString() << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("[Prefs]"))) << err.toStdString();
    // A quiet terminal: debug lines only with ZELVORA_DEBUG=1.
    EXPECT_FALSE(err.contains(QStringLiteral("APN DEBUG"))) << err.toStdString();
}
