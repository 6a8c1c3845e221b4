#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace zelvora {

// The app's own folders and files hold the user's messages, tokens and
// accounts: folders are kept 0700 and files 0600 (owner only) whatever the
// process umask says.

// Creates `path` with any missing parents. Every folder it creates, and
// `path` itself, is made owner-only; existing parents are left as they are.
// False when a folder cannot be created.
[[nodiscard]] bool makePrivateDir(const QString& path);

// Creates `path` empty when missing, then makes it owner-only read/write, so
// that a library that opens it next keeps that mode. False on failure.
[[nodiscard]] bool makePrivateFile(const QString& path);

// Makes an existing file owner-only read/write; nothing when it is missing.
void restrictFile(const QString& path);

// Writes `bytes` to `path` whole or not at all (through a temporary file beside
// it), owner-only read/write from before the first byte. The folder must exist.
[[nodiscard]] bool writePrivateFile(const QString& path, const QByteArray& bytes);

// Opens `file` for writing from its start, created owner-only when missing and
// narrowed to owner-only when it exists.
[[nodiscard]] bool openPrivateFile(QFile& file);

}  // namespace zelvora
