/*
 * Keeps the lookup tables that map REST requests and frame types to handlers, and fills them from
 * self-registering modules. Modules add themselves to a shared list while statics are constructed;
 * installAll later runs their install functions against the tables, and find then serves lookups.
 * In every table the first registration of a key stays and a later one is only logged. FrameCall
 * gives a frame handler its session, replies and membership check.
 */
#include "route_table.h"

#include <algorithm>
#include <vector>

#include "dev_server_p.h"
#include "platform/log.h"

namespace zelvora {

namespace {
QString exactKey(const QByteArray& method, const QString& path) {
    return QString::fromLatin1(method) + ' ' + path;
}

void duplicate(const QString& what) {
    logLine(QStringLiteral("[DevServer]"), QStringLiteral("registered twice, first kept: ") + what);
}
}  // namespace

void RestRoutes::add(RestRoute route) {
    if (route.prefix) {
        // Only an identical method and prefix counts as a duplicate; nested prefixes may coexist,
        // since find picks the longest.
        for (const RestRoute& r : std::as_const(prefixes_))
            if (r.method == route.method && r.path == route.path)
                return duplicate(exactKey(route.method, route.path));
        prefixes_.append(std::move(route));
        return;
    }
    const QString key = exactKey(route.method, route.path);
    // Checked before the insert, which would otherwise replace the first handler.
    if (exact_.contains(key)) return duplicate(key);
    exact_.insert(key, std::move(route));
}

void RestRoutes::add(const QByteArray& method, const QString& path, RestHandler handle,
                     RouteAccess access) {
    add(RestRoute{method, path, false, access, std::move(handle)});
}

void RestRoutes::addPrefix(const QByteArray& method, const QString& prefix, RestHandler handle,
                           RouteAccess access) {
    add(RestRoute{method, prefix, true, access, std::move(handle)});
}

// An exact route beats any prefix. The result points into the table, so don't keep it across a
// later add; on null, tail is left untouched.
const RestRoute* RestRoutes::find(const QByteArray& method, const QString& path,
                                  QString* tail) const {
    if (const auto it = exact_.constFind(exactKey(method, path)); it != exact_.cend()) {
        tail->clear();
        return &*it;
    }
    const RestRoute* best = nullptr;
    for (const RestRoute& r : prefixes_) {
        if (r.method != method || !path.startsWith(r.path)) continue;
        // With prefixes "/files/" and "/files/raw/", the path "/files/raw/7" picks the second,
        // whatever the order of registration, and leaves "7" as tail.
        if (!best || r.path.size() > best->path.size()) best = &r;
    }
    if (best) *tail = path.mid(best->path.size());
    return best;
}

void FrameHandlers::add(const QString& type, FrameHandler handle, FrameAccess access) {
    if (rows_.contains(type)) return duplicate(type);
    rows_.insert(type, FrameRow{access, std::move(handle)});
}

void FrameHandlers::add(std::initializer_list<const char*> types, const FrameHandler& handle,
                        FrameAccess access) {
    // A type already taken is skipped alone; the rest of the list is still registered.
    for (const char* type : types) add(QString::fromLatin1(type), handle, access);
}

const FrameRow* FrameHandlers::find(const QString& type) const {
    const auto it = rows_.constFind(type);
    return it == rows_.cend() ? nullptr : &*it;
}

int FrameCall::sessionId() const {
    return session.id;
}

const QString& FrameCall::me() const {
    return session.userId;
}

QString FrameCall::conversationId() const {
    return frame.value("conversationId").toString();
}

void FrameCall::reply(const QJsonObject& answer) const {
    server.send(session.id, answer);
}

void FrameCall::error(const QString& message, const QJsonObject& extra) const {
    server.sendError(session.id, message, extra);
}

// On false the error has already been sent, so the caller should just return.
bool FrameCall::requireMember() const {
    const QString conversation = conversationId();
    if (!frame.value("conversationId").isString() || conversation.isEmpty()) {
        error(QStringLiteral("缺少会话 ID"),
              QJsonObject{{"data", QJsonObject{{"frameType", type}}}});
        return false;
    }
    if (!server.store.isMember(conversation, me())) {
        error(QStringLiteral("你不在该会话中"), QJsonObject{{"conversationId", conversation}});
        return false;
    }
    return true;
}

namespace {
struct ModuleEntry {
    const char* name;
    DevServerModule::Install install;
};
// Filled during static initialisation, before any server exists.
std::vector<ModuleEntry>& modules() {
    // A function-local static is built on first use, so modules in other source files can register
    // whatever the order of static initialisation.
    static std::vector<ModuleEntry> list;
    return list;
}
}  // namespace

DevServerModule::DevServerModule(const char* name, Install install) {
    modules().push_back({name, install});
}

void DevServerModule::installAll(DevServerTables& tables) {
    std::vector<ModuleEntry> ordered = modules();
    // Static order across source files is unspecified; sorting by name makes it predictable which
    // of two duplicate registrations wins.
    std::sort(ordered.begin(), ordered.end(), [](const ModuleEntry& a, const ModuleEntry& b) {
        return qstrcmp(a.name, b.name) < 0;
    });
    for (const ModuleEntry& m : ordered) m.install(tables);
}

}  // namespace zelvora
