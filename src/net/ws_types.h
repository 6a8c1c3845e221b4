#pragma once

#include <QtGlobal>

namespace zelvora {

enum class WsStatus { disconnected, connecting, connected };

enum class WsProtocol { json, protobuf };

// Answer of the sequence gap check: the first and last missing numbers.
struct SeqGap {
    bool hasGap = false;
    qint64 fromSeq = 0;
    qint64 toSeq = 0;
};

}  // namespace zelvora
