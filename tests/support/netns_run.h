#pragma once

// Runs tests of this program inside a loopback network namespace of their
// own (scripts/rtc-netns.sh). The tests that must run there are named
// DISABLED_ so that they never run outside it; an outer test runs them in a
// child process and fails with their output. The including target defines
// ZELVORA_SOURCE_DIR.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "platform/rtc/gst/gst_room_engine.h"

#ifndef ZELVORA_SOURCE_DIR
#error "ZELVORA_SOURCE_DIR must name the source tree"
#endif

namespace zelvora::test {

// Runs this program's DISABLED_ tests matching `filter` inside the namespace
// (and, with `display`, on an X server of their own), failing with their output.
inline void runInsideNamespace(const QString& filter, bool display, int limitMs) {
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"),
               display ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    QStringList command{QCoreApplication::applicationFilePath(),
                        QStringLiteral("--gtest_also_run_disabled_tests"),
                        QStringLiteral("--gtest_filter=") + filter};
    if (display)
        command =
            QStringList{QStringLiteral("xvfb-run"), QStringLiteral("-a"), QStringLiteral("-s"),
                        QStringLiteral("-screen 0 1280x720x24 -nolisten tcp")} +
            command;
    child.start(QStringLiteral(ZELVORA_SOURCE_DIR "/scripts/rtc-netns.sh"), command);
    ASSERT_TRUE(child.waitForStarted(10000)) << "rtc-netns.sh did not start";
    const bool finished = child.waitForFinished(limitMs);
    const QByteArray output = child.readAll();
    if (!finished) child.kill();
    ASSERT_TRUE(finished) << "the tests did not finish in " << limitMs / 1000 << " s:\n"
                          << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
}

// Fails the calling test unless it runs inside the namespace with every
// GStreamer element the room engine needs (wrap in ASSERT_NO_FATAL_FAILURE).
inline void assertInsideMediaNamespace() {
    ASSERT_TRUE(qEnvironmentVariableIsSet("ZELVORA_RTC_ICE_IFACE"))
        << "run through scripts/rtc-netns.sh";
    const QStringList missing = rtc::GstRoomEngine::missingElements();
    ASSERT_TRUE(missing.isEmpty()) << missing.join(' ').toStdString();
}

}  // namespace zelvora::test
