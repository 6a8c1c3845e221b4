// Starting a further instance: the resolved executable, detached, with no
// arguments and nothing attached to its standard input.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include "account/multi_instance_service.h"

using namespace zelvora;

TEST(MultiInstanceTest, ExecutableIsTheResolvedRunningProgram) {
    const QString path = MultiInstanceService::executablePath();
    EXPECT_TRUE(QFileInfo(path).isAbsolute());
    EXPECT_EQ(path, QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
}

TEST(MultiInstanceTest, StartsDetachedWithoutArgumentsOrInput) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath("out.txt");
    const QString script = dir.filePath("instance.sh");
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // "$#" is the argument count and readlink names what descriptor 0 points at, so no arguments
    // and a null input give "0 /dev/null". Renaming the finished .tmp file keeps the poll below
    // from reading a half-written one.
    f.write(QStringLiteral("#!/bin/sh\necho \"$# $(readlink /proc/self/fd/0)\" > '%1.tmp'\n"
                           "mv '%1.tmp' '%1'\n")
                .arg(out)
                .toUtf8());
    f.close();
    ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    ASSERT_TRUE(MultiInstanceService::launchDetached(script));
    QDeadlineTimer deadline(20000);
    while (!QFile::exists(out) && !deadline.hasExpired()) QThread::msleep(20);
    QFile result(out);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(result.readAll().trimmed(), QByteArray("0 /dev/null"));

    EXPECT_FALSE(MultiInstanceService::launchDetached(dir.filePath("missing-program")));
}
