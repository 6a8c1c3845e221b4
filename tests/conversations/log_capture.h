#pragma once

// Catches what the program writes to stderr (the log's one sink) while it
// lives, with debug lines switched on.

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryFile>
#include <cstdio>

#include "platform/log.h"

namespace zelvora::test {

class LogCapture {
public:
    LogCapture() {
        file_.open();
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int fd = ::open(file_.fileName().toLocal8Bit().constData(), O_WRONLY | O_APPEND);
        ::dup2(fd, 2);
        ::close(fd);
        wasDebug_ = debugLoggingEnabled();
        setDebugLoggingEnabled(true);
    }
    ~LogCapture() {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        setDebugLoggingEnabled(wasDebug_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Lines written so far that contain `needle`.
    QStringList lines(const QString& needle = {}) const {
        std::fflush(stderr);
        QFile in(file_.fileName());
        if (!in.open(QIODevice::ReadOnly)) return {};
        QStringList out;
        for (const QString& line : QString::fromUtf8(in.readAll()).split(QLatin1Char('\n')))
            if (!line.isEmpty() && line.contains(needle)) out.append(line);
        return out;
    }

private:
    QTemporaryFile file_;
    int saved_ = -1;
    bool wasDebug_ = false;
};

}  // namespace zelvora::test
