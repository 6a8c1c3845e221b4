/*
 * Starts a second copy of the running program as a detached process and reports whether it
 * started.
 */
#include "account/multi_instance_service.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include "platform/log.h"

namespace zelvora {

QString MultiInstanceService::executablePath() {
    // Resolves symbolic links. When the file no longer exists the result is empty, and the launch
    // then fails and is logged.
    return QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
}

QCoro::Task<bool> MultiInstanceService::launchNewInstance() {
    const QString path = executablePath();
    logLine(QStringLiteral("[MultiInstance]"), QStringLiteral("启动新实例: ") + path);
    co_return launchDetached(path);
}

bool MultiInstanceService::launchDetached(const QString& path) {
    QProcess process;
    process.setProgram(path);
    process.setArguments({});
    // A detached child would otherwise inherit this process's standard streams.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    // Detached, so the child keeps running when the local QProcess is destroyed on return.
    const bool started = process.startDetached(&pid);
    if (!started)
        logLine(QStringLiteral("[MultiInstance]"),
                QStringLiteral("启动新实例失败: ") + process.errorString());
    return started;
}

}  // namespace zelvora
