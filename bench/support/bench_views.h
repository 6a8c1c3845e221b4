#pragma once

// Small pieces the view benches share: the process's memory, a window
// around a view and its first paint, the bare list of the floors, avatars served from memory, and a
// store with its sync layer.

#include <unistd.h>

#include <QBuffer>
#include <QColor>
#include <QCoroTask>
#include <QEvent>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QListView>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "graph/service_graph.h"
#include "store/database_service.h"
#include "support/frame_timing.h"
#include "ui/network_image_loader.h"

namespace zelvora::bench {

// Resident memory of the process now.
inline qint64 rssBytes() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// The process's high-water mark of resident memory (VmHWM).
inline qint64 peakRssBytes() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

// A top-level window of `size` holding `content`.
inline std::unique_ptr<QWidget> windowOf(QWidget* content, QSize size) {
    auto window = std::make_unique<QWidget>();
    window->resize(size);
    content->setParent(window.get());
    content->setGeometry(QRect(QPoint(), size));
    return window;
}

// The floor of the list benches: a plain list of `rows`, uniform and
// scrolled by the pixel, each row `rowHeight` tall (0: the style's own).
inline QListView* bareListView(const QStringList& rows, int rowHeight = 0) {
    auto* view = new QListView;
    view->setModel(new QStringListModel(rows, view));
    view->setUniformItemSizes(true);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    if (rowHeight > 0)
        view->setStyleSheet(QStringLiteral("QListView::item { height: %1px; }").arg(rowHeight));
    return view;
}

// Counts the paints of the widgets it filters.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Puts `page` into `window`, filling it, shows it and waits for its first paint.
inline void showUntilPainted(QWidget* page, QWidget* window) {
    PaintCounter counter;
    page->installEventFilter(&counter);
    page->setParent(window);
    page->setGeometry(window->rect());
    page->show();
    waitFor([&] { return counter.paints > 0; });
    page->removeEventFilter(&counter);
}

// Avatars come from memory: one encoded picture for every address, the
// fetches counted per address.
struct AvatarSource {
    QHash<QString, int> fetches;
    QByteArray png;
    explicit AvatarSource(int side = 256) {
        QImage image(side, side, QImage::Format_ARGB32);
        image.fill(QColor(0x5B, 0x8D, 0xEF));
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        ui::NetworkImageLoader::instance().clear();
        ui::NetworkImageLoader::instance().setFetcher(
            [this](const QUrl& url, std::function<void(std::optional<QByteArray>)> done) {
                ++fetches[url.toString()];
                done(png);
            });
    }
    ~AvatarSource() { ui::NetworkImageLoader::instance().setFetcher({}); }
    AvatarSource(const AvatarSource&) = delete;
    AvatarSource& operator=(const AvatarSource&) = delete;
    // The most fetches of any one address.
    int most() const {
        int m = 0;
        for (int n : fetches) m = std::max(m, n);
        return m;
    }
};

// A socket and sync layer over a store (never connected): a fresh one, or
// the one in `databaseDir`.
struct StoreGraph {
    QTemporaryDir home;
    std::unique_ptr<test::ServiceGraph> graph;
    explicit StoreGraph(const QString& userId, const QString& databaseDir = {}) {
        test::ServiceGraph::Options options;
        options.dir = home.path();
        if (!databaseDir.isEmpty()) options.databaseDir = databaseDir;
        options.userId = userId;
        graph = std::make_unique<test::ServiceGraph>(options);
        QCoro::waitFor(graph->db->switchUser(userId));
    }
    sync::SyncService& sync() { return *graph->sync; }
};

}  // namespace zelvora::bench
