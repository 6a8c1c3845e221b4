#pragma once

// For the benches that fill a store by hand: the folder it lives in, a store
// call run to its end in a nested event loop, and the ids of made-up
// conversations.

#include <QCoroTask>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace zelvora::bench {

template <typename T>
T waitTask(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}
inline void waitTask(QCoro::Task<void>&& task) {
    QCoro::waitFor(std::move(task));
}

// The folder a bench builds its store in: ZELVORA_BENCH_KEEP (emptied first)
// to look at it afterwards, else a temporary one that `temp` holds.
inline QString storeFolder(std::unique_ptr<QTemporaryDir>& temp) {
    const QByteArray keep = qgetenv("ZELVORA_BENCH_KEEP");
    if (keep.isEmpty()) {
        temp = std::make_unique<QTemporaryDir>();
        return temp->path();
    }
    const QString folder = QString::fromLocal8Bit(keep);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return folder;
}

// "conv-0042" for 42: the ids sort in creation order.
inline QString convId(int i) {
    return QStringLiteral("conv-%1").arg(i, 4, 10, QLatin1Char('0'));
}

}  // namespace zelvora::bench
