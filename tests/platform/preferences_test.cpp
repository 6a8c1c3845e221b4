/*
 * Tests that preferences stay apart by key prefix and that their file is open to its owner alone.
 * The first test starts a probe program twice, to get the prefixes of two real processes, and
 * compares what they print. The others build Preferences objects in this process on files in
 * temporary folders, and sync before the file itself is looked at.
 */
#include "platform/preferences.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include "support/file_mode.h"

using namespace zelvora;

namespace {
struct ProbeRun {
    QString file, prefix, read;
};

// Runs the probe to its end and collects its "file=", "prefix=" and "read=" lines; a line that
// never came leaves its field empty. Passing the same configHome twice makes both runs use one
// file.
ProbeRun runProbe(const QString& configHome, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ZELVORA_PREFS_PROBE), args);
    EXPECT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0);
    ProbeRun run;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const QString l = QString::fromUtf8(line);
        if (l.startsWith("file=")) run.file = l.mid(5);
        if (l.startsWith("prefix=")) run.prefix = l.mid(7);
        if (l.startsWith("read=")) run.read = l.mid(5);
    }
    return run;
}
}  // namespace

TEST(PreferencesTest, ProcessesStartedOneAfterAnotherGetTheirOwnNamespace) {
    QTemporaryDir home;
    const ProbeRun first = runProbe(home.path(), {"fontSizeScale", "1.3"});
    const ProbeRun second = runProbe(home.path(), {"fontSizeScale"});
    // The probe reads before it writes, so even the run that stores 1.3 reports the key as absent.
    EXPECT_EQ(first.read, "<absent>");
    EXPECT_NE(first.prefix, second.prefix);
    EXPECT_TRUE(first.prefix.startsWith("zelvora_"));
    EXPECT_EQ(first.file, second.file);  // one file, two namespaces
    // The first process did write its value; the second does not see it.
    QSettings ini(first.file, QSettings::IniFormat);
    EXPECT_EQ(ini.value(first.prefix + "fontSizeScale").toString(), "1.3");
    EXPECT_EQ(second.read, "<absent>");
}

TEST(PreferencesTest, TypedReadsAndScoping) {
    QTemporaryDir dir;
    const QString file = dir.filePath("p.ini");
    Preferences a(file, "a_1_"), b(file, "b_2_");
    a.setValue("fontSizeScale", 1.25);
    a.setValue("flag", true);
    a.setValue("n", 42);
    EXPECT_EQ(a.getDouble("fontSizeScale"), 1.25);
    EXPECT_EQ(a.getBool("flag"), true);
    EXPECT_EQ(a.getInt("n"), 42);
    EXPECT_FALSE(a.getDouble("missing"));
    // b shares the file, but its prefix b_2_ hides what a stored under a_1_.
    EXPECT_FALSE(b.getDouble("fontSizeScale"));
    a.remove("n");
    EXPECT_FALSE(a.getInt("n"));
}

namespace {

TEST(PreferencesPrivateFile, TheFileIsOwnerOnlyWhateverTheUmask) {
    // With umask 022 a plain create would typically give 0644 and with 0 even 0666, so 0600 has to
    // come from Preferences itself.
    for (const mode_t mask : {mode_t(022), mode_t(0)}) {
        SCOPED_TRACE(mask);
        QTemporaryDir tmp;
        const zelvora::test::ScopedUmask umask(mask);
        const QString path = tmp.filePath("prefs.ini");
        {
            zelvora::Preferences prefs(path, QStringLiteral("p_"));
            prefs.setValue(QStringLiteral("token"), QStringLiteral("secret"));
            prefs.sync();
            EXPECT_EQ(zelvora::test::modeOf(path), 0600);
            // A rewrite keeps the mode.
            prefs.setValue(QStringLiteral("token"), QStringLiteral("other"));
            prefs.sync();
        }
        // Checked again once prefs is destroyed, in case closing writes the file anew.
        EXPECT_EQ(zelvora::test::modeOf(path), 0600);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll().contains("other"));
    }
    // The app's own config folder.
    const zelvora::test::ScopedUmask umask(022);
    const QString file = zelvora::Preferences::defaultFilePath();
    // A plain mkdir under 022 would typically give 0755.
    EXPECT_EQ(zelvora::test::modeOf(QFileInfo(file).path()), 0700);
}

}  // namespace
