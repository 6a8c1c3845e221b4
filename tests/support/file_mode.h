#pragma once

// Unix permission bits of files and folders, and a process umask held for a
// test's scope.

#include <sys/stat.h>

#include <QFile>
#include <QString>

namespace zelvora::test {

// The permission bits of `path` (e.g. 0600), or -1 when it cannot be read.
inline int modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 07777);
}

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

}  // namespace zelvora::test
