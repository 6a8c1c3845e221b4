#pragma once

// Pieces shared by the media tests: a devserver with stored pictures, a
// cache folder of the test's own, encoded test pictures, and a raw server
// that answers whatever bytes a case needs (a cut-off body).

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <memory>

#include "dev_server.h"
#include "platform/photo_album.h"
#include "support/async.h"
#include "ui/image_cache.h"
#include "ui/navigator.h"
#include "ui/network_image_loader.h"
#include "ui/toast.h"
#include "ui/toast_view.h"

namespace zelvora::test {

inline QByteArray encodedImage(QSize size, const char* format, QColor colour = Qt::red,
                               int quality = -1) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0) writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

// The text of the toast on screen, if any.
inline QString shownToastText() {
    auto* t = qobject_cast<ToastView*>(currentToast());
    return t ? t->message() : QString();
}

// "已保存到相册" and the file now in the album.
inline bool toastNamesSavedFile() {
    const QString prefix = QStringLiteral("已保存到相册 ");
    return waitUntil(
        [&] {
            const QString text = shownToastText();
            return text.startsWith(prefix) && QFileInfo::exists(text.mid(prefix.size()));
        },
        20'000);
}

// GETs of an object key the server received.
inline int objectGets(const DevServer& server, const QString& key) {
    int n = 0;
    for (const RecordedRequest& r : server.requests())
        if (r.method == QLatin1String("GET") && r.path == QStringLiteral("/objects/") + key) ++n;
    return n;
}

// The process-wide loader pointed at a cache folder of the test's own (and
// back when the test ends), over a devserver on loopback.
class MediaServerFixture {
public:
    MediaServerFixture() {
        server.start(0);
        cache = std::make_unique<ui::ImageCache>(dir.path() + QStringLiteral("/images"));
        ui::NetworkImageLoader::instance().clear();
        ui::NetworkImageLoader::instance().setFetcher({});
        ui::NetworkImageLoader::instance().setCache(cache.get());
    }
    ~MediaServerFixture() {
        ui::NetworkImageLoader::instance().setCache(nullptr);
        ui::NetworkImageLoader::instance().clear();
    }

    QTemporaryDir dir;
    DevServer server;
    std::unique_ptr<ui::ImageCache> cache;
};

// A shown window holding the root navigator with a first page, animations off.
class ShownNavigator {
public:
    explicit ShownNavigator(QSize size) {
        Navigator::setAnimationsEnabled(false);
        window.resize(size);
        nav = new Navigator(&window);
        nav->resize(size);
        root = new QWidget;
        nav->push(Route{root, RouteTransition::none});
        window.show();
    }
    ~ShownNavigator() { Navigator::setAnimationsEnabled(true); }

    QWidget window;
    Navigator* nav = nullptr;
    QWidget* root = nullptr;
};

// The desktop album over folders of the test's own, which can also refuse
// access or fail every save.
class TestAlbum : public DesktopPhotoAlbum {
public:
    explicit TestAlbum(const QString& root)
        : DesktopPhotoAlbum(root + QStringLiteral("/Pictures/Zelvora"),
                            root + QStringLiteral("/Videos/Zelvora")) {
        PhotoAlbum::setCurrent(this);
    }
    ~TestAlbum() override { PhotoAlbum::setCurrent(nullptr); }

    QCoro::Task<bool> hasAccess() override {
        ++accessChecks;
        if (refuse) co_return false;
        const bool granted = co_await DesktopPhotoAlbum::hasAccess();
        co_return granted;
    }
    QCoro::Task<bool> requestAccess() override {
        ++accessRequests;
        if (refuse) co_return false;
        const bool granted = co_await DesktopPhotoAlbum::requestAccess();
        co_return granted;
    }
    QCoro::Task<Saved> savePicture(QString path) override {
        if (refuse || fail) co_return tl::unexpected(QStringLiteral("相册不可用"));
        Saved saved = co_await DesktopPhotoAlbum::savePicture(path);
        co_return saved;
    }
    QCoro::Task<Saved> saveVideo(QString path) override {
        if (refuse || fail) co_return tl::unexpected(QStringLiteral("相册不可用"));
        Saved saved = co_await DesktopPhotoAlbum::saveVideo(path);
        co_return saved;
    }
    QCoro::Task<Saved> savePictureBytes(QByteArray bytes, QString name) override {
        if (refuse || fail) co_return tl::unexpected(QStringLiteral("相册不可用"));
        Saved saved = co_await DesktopPhotoAlbum::savePictureBytes(bytes, name);
        co_return saved;
    }
    // Files in the picture or video folder.
    QStringList pictures() const { return QDir(picturesDir()).entryList(QDir::Files); }
    QStringList videos() const { return QDir(videosDir()).entryList(QDir::Files); }

    bool refuse = false;
    bool fail = false;
    int accessChecks = 0;
    int accessRequests = 0;
};

// Answers every connection with `reply` and closes it.
class RawServer {
public:
    explicit RawServer(QByteArray reply) : reply_(std::move(reply)) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    s->readAll();
                    ++hits;
                    s->write(reply_);
                    s->flush();
                    s->disconnectFromHost();
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    int hits = 0;

private:
    QByteArray reply_;
    QTcpServer server_;
};

}  // namespace zelvora::test
