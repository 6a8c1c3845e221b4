/*
 * Builds the lookup from frame type to handler out of named fillers. The registrations live in one
 * process-wide list, seeded with the built-in tables on first use. Building runs the fillers in
 * list order over an empty table, so a change to the registrations affects only tables built
 * afterwards.
 */
#include "sync/frame_table.h"

#include "sync/frames/builtin_frames.h"

namespace zelvora::sync {

void FrameTable::add(const QString& type, FrameHandler handle, bool joinsMessageBatch) {
    exact_.insert(type, FrameRoute{std::move(handle), joinsMessageBatch});
}

void FrameTable::addPrefix(const QString& prefix, FrameHandler handle) {
    prefixes_.append({prefix, FrameRoute{std::move(handle), false}});
}

const FrameRoute* FrameTable::find(const QString& type) const {
    const auto it = exact_.constFind(type);
    // The pointer leads into this table, so it must not be kept across a later add or beyond the
    // table's life.
    if (it != exact_.cend()) return &it.value();
    // Registration order decides, not length: if "a" was added before "ab", the type "abc" gets
    // the route of "a".
    for (const auto& [prefix, route] : prefixes_)
        if (type.startsWith(prefix)) return &route;
    return nullptr;
}

QStringList FrameTable::types() const {
    QStringList out = exact_.keys();
    out.sort();
    return out;
}

QStringList FrameTable::prefixes() const {
    QStringList out;
    for (const auto& [prefix, route] : prefixes_) out.append(prefix);
    out.sort();
    return out;
}

namespace {

struct Registration {
    QString name;
    FrameTables::Filler fill;
};

QList<Registration>& registrations() {
    // The sync layer's own tables come first; later registrations replace
    // rows of the same type.
    static QList<Registration> list = [] {
        QList<Registration> builtin;
        for (const auto& [name, fill] : frames::builtinTables())
            builtin.append(Registration{name, fill});
        return builtin;
    }();
    return list;
}

}  // namespace

void FrameTables::registerTable(const QString& name, Filler fill) {
    for (Registration& r : registrations()) {
        if (r.name == name) {
            // Replacing in place keeps the table's position, and with it which rows of other
            // tables it overrides.
            r.fill = std::move(fill);
            return;
        }
    }
    registrations().append(Registration{name, std::move(fill)});
}

void FrameTables::unregisterTable(const QString& name) {
    registrations().removeIf([&](const Registration& r) { return r.name == name; });
}

FrameTable FrameTables::build() {
    FrameTable table;
    // For exact types the later filler wins, because inserting overwrites; for overlapping
    // prefixes the earlier one wins, because find stops at the first match.
    for (const Registration& r : registrations())
        if (r.fill) r.fill(table);
    return table;
}

}  // namespace zelvora::sync
