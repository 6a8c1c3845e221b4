// Shared main of every test program: a real QApplication (offscreen unless a
// platform was chosen), isolated standard paths, then GoogleTest.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // GStreamer's automatic audio sink tries JACK (directly or through
    // OpenAL) when no sound server runs, and opening a JACK client waits
    // without end on a lock left in /dev/shm by any process killed inside
    // it (tests kill processes on purpose). Tests and their children skip
    // both sinks.
    QByteArray ranks = qgetenv("GST_PLUGIN_FEATURE_RANK");
    if (!ranks.contains("jackaudiosink")) {
        if (!ranks.isEmpty()) ranks += ',';
        ranks += "jackaudiosink:NONE,jackaudiosrc:NONE,openalsink:NONE,openalsrc:NONE";
        qputenv("GST_PLUGIN_FEATURE_RANK", ranks);
    }
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Zelvora"));
    QCoreApplication::setApplicationName(QStringLiteral("ZelvoraTests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
