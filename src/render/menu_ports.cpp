/*
 * Keeps one process-wide set of menu services; registering a new set replaces the previous one
 * whole.
 */
#include "render/menu_ports.h"

namespace zelvora::render {
namespace {
MenuPorts& registered() {
    static MenuPorts p;
    return p;
}
}  // namespace

const MenuPorts& menuPorts() {
    return registered();
}

void setMenuPorts(MenuPorts ports) {
    registered() = std::move(ports);
}

}  // namespace zelvora::render
