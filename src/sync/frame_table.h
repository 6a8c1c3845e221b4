#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace zelvora::sync {

class SyncService;

// What one frame type does once it arrives: the store's reaction, the sync
// layer's own steps and the stream it is published on, in that order. Runs
// synchronously on the UI thread; may throw to drop the frame.
using FrameHandler = std::function<void(SyncService& sync, const QJsonObject& frame)>;

struct FrameRoute {
    FrameHandler handle;
    // Message rows of one event-loop turn are written as one batch; every
    // other frame first sends that batch to the store, so that writes keep
    // their arrival order. Rows that add to the batch say so here.
    bool joinsMessageBatch = false;
};

// The table from frame type to handler: an exact type, else the first
// registered prefix that the type begins with.
class FrameTable {
public:
    void add(const QString& type, FrameHandler handle, bool joinsMessageBatch = false);
    void addPrefix(const QString& prefix, FrameHandler handle);
    // nullptr when no row matches.
    [[nodiscard]] const FrameRoute* find(const QString& type) const;
    [[nodiscard]] bool isEmpty() const { return exact_.isEmpty() && prefixes_.isEmpty(); }
    // The exact types and the prefixes with a row, sorted (for tests that
    // reach every row).
    [[nodiscard]] QStringList types() const;
    [[nodiscard]] QStringList prefixes() const;

private:
    QHash<QString, FrameRoute> exact_;
    QList<QPair<QString, FrameRoute>> prefixes_;
};

// The handler tables of the subsystems, registered at start-up (the way an
// application registers plugins): each subsystem adds its rows from its own
// folder, and a session's sync layer is built from all of them.
class FrameTables {
public:
    using Filler = std::function<void(FrameTable& table)>;

    // Adds (or, under a name already used, replaces) one subsystem's table.
    static void registerTable(const QString& name, Filler fill);
    static void unregisterTable(const QString& name);
    // Every registered table in one, the sync layer's own rows included.
    [[nodiscard]] static FrameTable build();
};

}  // namespace zelvora::sync
