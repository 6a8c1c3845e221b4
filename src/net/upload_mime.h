#pragma once

#include <QString>

namespace zelvora {

// The text after the last "." of the file's name, lower case; empty when the
// name has no dot or its only dot comes first.
QString uploadExtension(const QString& path);

// Content type by extension; "application/octet-stream" for anything else.
QString mimeTypeForExtension(const QString& extension);

}  // namespace zelvora
