// The wake lock against a screen-saver service of the test's own on the
// session bus, and without one.

#include "platform/wake_lock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include "support/async.h"

namespace zelvora::test {

// Stands in for the desktop's screen-saver service and records the calls that reach it over D-Bus,
// so a test can compare them with what the wake lock should have sent. The lock works
// asynchronously: the tests wait for isHeld or for the settled signal after enable and disable.
// The second test points the lock at a name nobody owns and expects it to settle without being
// held.
class TestScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QStringList calls;
    // A first cookie other than 0 shows that the lock hands back the value it was given: Inhibit
    // returns 7, so UnInhibit(7) must follow.
    uint next = 7;
public Q_SLOTS:
    Q_SCRIPTABLE uint Inhibit(const QString& app, const QString& reason) {
        calls.append(QStringLiteral("Inhibit(%1,%2)").arg(app, reason));
        return next++;
    }
    Q_SCRIPTABLE void UnInhibit(uint cookie) {
        calls.append(QStringLiteral("UnInhibit(%1)").arg(cookie));
    }
};

namespace {

TEST(WakeLockTest, InhibitsAndReleasesThroughTheScreenSaverService) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) GTEST_SKIP() << "no session bus";
    // The process id keeps test runs on the same bus from competing for one name.
    const QString service =
        QStringLiteral("org.zelvora.test.ScreenSaver%1").arg(QCoreApplication::applicationPid());
    const QString path = QStringLiteral("/org/freedesktop/ScreenSaver");
    TestScreenSaver saver;
    ASSERT_TRUE(bus.registerObject(path, &saver, QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(bus.registerService(service));
    WakeLock lock;
    lock.setService(service, path);
    lock.enable();
    ASSERT_TRUE(waitUntil([&] { return lock.isHeld(); }, 10000));
    // A second enable holds nothing more.
    lock.enable();
    lock.disable();
    // Waits for both sides, since the lock's state and the call's arrival are separate events. A
    // second Inhibit would make three entries and fail here.
    ASSERT_TRUE(waitUntil([&] { return !lock.isHeld() && saver.calls.size() == 2; }, 10000));
    EXPECT_EQ(saver.calls, (QStringList{"Inhibit(Zelvora,call in progress)", "UnInhibit(7)"}));
    bus.unregisterService(service);
    bus.unregisterObject(path);
}

TEST(WakeLockTest, WithoutTheServiceTheCallGoesOn) {
    WakeLock lock;
    lock.setService(QStringLiteral("org.zelvora.test.Nobody"), QStringLiteral("/nobody"));
    bool settled = false;
    QObject::connect(&lock, &WakeLock::settled, &lock, [&] { settled = true; });
    lock.enable();
    ASSERT_TRUE(waitUntil([&] { return settled; }, 30000));
    EXPECT_FALSE(lock.isHeld());
    // Cleared before disable, so that a signal sent during the call is not lost.
    settled = false;
    lock.disable();
    ASSERT_TRUE(waitUntil([&] { return settled; }, 30000));
    EXPECT_FALSE(lock.isHeld());
}

}  // namespace
}  // namespace zelvora::test

#include "wake_lock_test.moc"
