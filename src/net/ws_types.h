#pragma once

#include <QObject>
#include <QtGlobal>

// The meta-object of zelvora::net is declared here only (a namespace has
// one): every enumeration of net/ that needs names lives here.
namespace zelvora::net {
Q_NAMESPACE

enum class WsStatus { disconnected, connecting, connected };
Q_ENUM_NS(WsStatus)

enum class WsProtocol { json, protobuf };
Q_ENUM_NS(WsProtocol)

}  // namespace zelvora::net

namespace zelvora {

// The socket layer's code still lives in zelvora; it names these unqualified.
using net::WsProtocol;
using net::WsStatus;

}  // namespace zelvora
