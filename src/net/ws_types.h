#pragma once

namespace zelvora {

enum class WsStatus { disconnected, connecting, connected };

enum class WsProtocol { json, protobuf };

}  // namespace zelvora
