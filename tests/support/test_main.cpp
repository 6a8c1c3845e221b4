// Shared main of every test program: a real QApplication (offscreen unless a
// platform was chosen), isolated standard paths, then GoogleTest.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>

#include "platform/missing_link.h"
#include "support/event_timing.h"
#include "support/quiet_audio_sinks.h"

namespace {

constexpr const char* kOwnHomeVariable = "ZELVORA_TEST_PROGRAM_HOME";

// Test programs run in parallel: each gets a home of its own, so that the
// standard folders under it (caches, downloads, outgoing files) are not
// shared with other programs running at the same time. Child processes a
// test starts inherit it and share their parent's.
std::unique_ptr<QTemporaryDir> ownHome() {
    if (!qEnvironmentVariableIsEmpty(kOwnHomeVariable)) return nullptr;
    // Under the run's own folder when there is one, which the run removes
    // whole (a program that crashed leaves its home behind).
    const QString base = qEnvironmentVariableIsEmpty("ZELVORA_TEST_HOME")
                             ? QDir::tempPath()
                             : qEnvironmentVariable("ZELVORA_TEST_HOME");
    auto home = std::make_unique<QTemporaryDir>(base + QStringLiteral("/program-home-XXXXXX"));
    if (!home->isValid()) return nullptr;
    qputenv(kOwnHomeVariable, QFile::encodeName(home->path()));
    qputenv("HOME", QFile::encodeName(home->path()));
    return home;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    zelvora::test::skipBlockingAudioSinks();
    const std::unique_ptr<QTemporaryDir> home = ownHome();
    QStandardPaths::setTestModeEnabled(true);
    // Plain QApplication unless a test sets an event observer.
    zelvora::test::TimedApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Zelvora"));
    QCoreApplication::setApplicationName(QStringLiteral("ZelvoraTests"));
    ::testing::InitGoogleTest(&argc, argv);
    // A page link nothing installed fails the test that used it.
    zelvora::setMissingLinkHandler([](const QString& link) {
        ADD_FAILURE() << "page link not installed: " << link.toStdString();
    });
    return RUN_ALL_TESTS();
}
