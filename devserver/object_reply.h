#pragma once

#include <QByteArray>
#include <QString>

#include "http_reply.h"

namespace zelvora {

struct HttpRequest;

// The answer to a GET or HEAD of a stored object: the whole object, or the
// byte range a "Range: bytes=..." header asks for (206, or 416 when it lies
// outside). Objects under "unsized/" are answered without a Content-Length
// (the connection closes after the body), as some storage servers do.
HttpReply objectGetReply(const HttpRequest& request, const QString& key, const QByteArray& data,
                         const QByteArray& contentType, const QByteArray& etag);

// The header an answer carries to be written without Content-Length; the
// connection strips it.
inline constexpr const char* kUnsizedReplyHeader = "X-Devserver-Unsized";

}  // namespace zelvora
