/*
 * Keeps one process-wide set of QR handlers in a function-local static; setting replaces the whole
 * set.
 */
#include "render/qr_ports.h"

namespace zelvora::render {

namespace {
QrPorts& registeredQrPorts() {
    static QrPorts ports;
    return ports;
}
}  // namespace

const QrPorts& qrPorts() {
    return registeredQrPorts();
}

void setQrPorts(QrPorts ports) {
    registeredQrPorts() = std::move(ports);
}

}  // namespace zelvora::render
