/*
 * Tests how a device gets a lasting id and how its name, platform and version are reported. An id
 * is looked for in the preferences first and, failing that, asked of an info source; either way it
 * is normalised and stored back. The fixture shares one ini file and one fake source, whose query
 * count shows whether the system was asked. The last test uses the real system source instead.
 */
#include "net/device_identity.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QSysInfo>
#include <QTemporaryDir>

#include "platform/device_info.h"
#include "platform/preferences.h"
#include "support/async.h"

using namespace zelvora;

namespace {
// Hands back whatever info holds, or fails on demand with an error text and out left untouched.
class FakeDeviceInfo : public DeviceInfoSource {
public:
    DeviceInfo info;
    bool fail = false;
    mutable int queries = 0;
    bool query(DeviceInfo& out, QString& error) const override {
        ++queries;
        if (fail) {
            error = "no device info";
            return false;
        }
        out = info;
        return true;
    }
};

class DeviceIdentityTest : public ::testing::Test {
protected:
    QTemporaryDir dir_;
    // Declared after dir_, whose path it needs, and so destroyed before the folder is removed.
    Preferences prefs_{dir_.filePath("p.ini"), "zelvora_1_"};
    FakeDeviceInfo info_;
};

}  // namespace

// The limit is 100 characters: 100 are kept as they are, while 101 become an MD5 in hex, 32
// characters, which a second pass leaves alone.
TEST(DeviceIdNormalizeTest, Rules) {
    const QString hundred(100, QLatin1Char('a'));
    const QString long101(101, QLatin1Char('a'));
    struct Case {
        QString raw;
        QString expected;
    };
    const Case cases[] = {
        {"", "unknown-device"},
        {"   ", "unknown-device"},
        {"  abc  ", "abc"},
        {hundred, hundred},
        {long101, QString::fromLatin1(
                      QCryptographicHash::hash(long101.toUtf8(), QCryptographicHash::Md5).toHex())},
    };
    for (const auto& c : cases) {
        const QString got = DeviceIdentity::normalizeDeviceId(c.raw);
        EXPECT_EQ(got, c.expected) << c.raw.toStdString();
        // Normalising twice changes nothing.
        EXPECT_EQ(DeviceIdentity::normalizeDeviceId(got), got);
    }
}

TEST_F(DeviceIdentityTest, StoredIdIsNormalisedAndWrittenBack) {
    struct Case {
        QString stored;
        QString expected;
    };
    const Case cases[] = {
        {"   ", "unknown-device"},
        {"  id-1 ", "id-1"},
        {QString(100, 'b'), QString(100, 'b')},
        {QString(101, 'c'), DeviceIdentity::normalizeDeviceId(QString(101, 'c'))},
    };
    for (const auto& c : cases) {
        prefs_.setValue(DeviceIdentity::kDeviceIdKey, c.stored);
        DeviceIdentity identity(prefs_, &info_);
        EXPECT_EQ(zelvora::test::await(identity.getDeviceId()), c.expected);
        // The cleaned value replaces the stored one, so "  id-1 " is "id-1" from then on.
        EXPECT_EQ(prefs_.getString(DeviceIdentity::kDeviceIdKey), c.expected);
    }
    EXPECT_EQ(info_.queries, 0);  // a stored id never asks the system
}

TEST_F(DeviceIdentityTest, ResolvedFromTheMachineAndCached) {
    info_.info = {QString(120, 'm'), "host-a"};
    DeviceIdentity identity(prefs_, &info_);
    const QString id = zelvora::test::await(identity.getDeviceId());
    EXPECT_EQ(id, DeviceIdentity::normalizeDeviceId(QString(120, 'm')));
    EXPECT_EQ(prefs_.getString(DeviceIdentity::kDeviceIdKey), id);
    prefs_.setValue(DeviceIdentity::kDeviceIdKey, "changed");
    EXPECT_EQ(zelvora::test::await(identity.getDeviceId()), id);  // cache wins
    EXPECT_EQ(info_.queries, 1);

    // The stored id is read on the call, not at construction: this object is built while "changed"
    // is still stored, yet after the removal it asks the source and, with no guid, takes the host
    // name.
    DeviceIdentity noGuid(prefs_, &info_);
    prefs_.remove(DeviceIdentity::kDeviceIdKey);
    info_.info = {"", "host-b"};
    EXPECT_EQ(zelvora::test::await(noGuid.getDeviceId()), "host-b");
}

TEST_F(DeviceIdentityTest, FailingDeviceInfoFallsBackToHostAndTime) {
    info_.fail = true;
    DeviceIdentity identity(prefs_, &info_);
    const QString id = zelvora::test::await(identity.getDeviceId());
    EXPECT_TRUE(id.contains('-'));
    // The fallback id is stored too, so a later start can find it again.
    EXPECT_EQ(prefs_.getString(DeviceIdentity::kDeviceIdKey), id);
    EXPECT_FALSE(zelvora::test::await(identity.getDeviceName()).isEmpty());
}

TEST_F(DeviceIdentityTest, NamePlatformAndVersion) {
    info_.info = {"guid", "我的电脑"};
    DeviceIdentity identity(prefs_, &info_);
    EXPECT_EQ(zelvora::test::await(identity.getDeviceName()), QStringLiteral("我的电脑"));
    EXPECT_EQ(zelvora::test::await(identity.platformName()), "macos");
    const QString version = zelvora::test::await(identity.clientVersion());
    // Both macros must be string literals, since adjacent literals are joined into one.
    EXPECT_EQ(version, QStringLiteral(ZELVORA_VERSION "+" ZELVORA_BUILD_NUMBER));
    EXPECT_TRUE(version.contains('+'));
}

TEST(DeviceInfoSourceTest, SystemSourceGivesAStableIdThatIsNotTheRawMachineId) {
    DeviceInfo info, again;
    QString error;
    ASSERT_TRUE(DeviceInfoSource::system().query(info, error)) << error.toStdString();
    EXPECT_FALSE(info.systemGuid.isEmpty() && info.computerName.isEmpty());
    ASSERT_TRUE(DeviceInfoSource::system().query(again, error));
    EXPECT_EQ(info.systemGuid, again.systemGuid);

    const QByteArray raw = QSysInfo::machineUniqueId().trimmed();
    // An empty string is contained in every string, so without the skip the contains check below
    // would fail; the checks above have already run.
    if (raw.isEmpty()) GTEST_SKIP() << "this machine has no machine id";
    // What goes to the server is a keyed hash, never the machine id itself.
    EXPECT_EQ(info.systemGuid.size(), 64);
    EXPECT_FALSE(info.systemGuid.contains(QString::fromLatin1(raw)));
    EXPECT_EQ(DeviceIdentity::normalizeDeviceId(info.systemGuid), info.systemGuid);
}
