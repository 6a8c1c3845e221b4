#pragma once

// Pictures and a server for the benches that show them: photo-like JPEGs made
// on the spot, and the devserver on a thread of its own (so that serving
// them never counts as UI-thread work).

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QObject>
#include <QPainter>
#include <QRandomGenerator>
#include <QThread>

#include "dev_server.h"

namespace zelvora::bench {

// `image` encoded as a JPEG at `quality`.
inline QByteArray jpegBytes(const QImage& image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

// A photo-like JPEG of `size`: a gradient and `shapes` translucent ellipses,
// so that it compresses like a photo.
inline QByteArray photo(QSize size, int seed, int shapes = 400) {
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, size.width(), size.height());
    sky.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 120, 230));
    sky.setColorAt(1, QColor::fromHsv((seed * 37 + 120) % 360, 200, 90));
    p.fillRect(image.rect(), sky);
    QRandomGenerator rng(quint32(seed + 1));
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < shapes; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromHsv(rng.bounded(360), rng.bounded(255), rng.bounded(255),
                                   60 + rng.bounded(160)));
        const int w = 10 + rng.bounded(size.width() / 6);
        p.drawEllipse(rng.bounded(size.width()), rng.bounded(size.height()), w, w * 2 / 3);
    }
    p.end();
    return jpegBytes(image, 85);
}

// The devserver on a thread of its own, with one signed-in user.
struct ServerThread {
    QThread thread;
    QObject* context = nullptr;
    DevServer* server = nullptr;
    QString token;

    ServerThread() {
        thread.start();
        context = new QObject;
        context->moveToThread(&thread);
        run([this] {
            server = new DevServer;
            server->start(0);
            const QString user = server->addUser("bench", "secret-pass", "Bench");
            token = server->issueToken(user, "bench-dev");
        });
    }
    ~ServerThread() {
        run([this] {
            delete server;
            delete context;
        });
        thread.quit();
        thread.wait();
    }
    template <typename F>
    void run(F f) {
        QMetaObject::invokeMethod(context, f, Qt::BlockingQueuedConnection);
    }
    QString baseUrl() {
        QString url;
        run([&] { url = server->baseUrl(); });
        return url;
    }
    // Stores an object; its address.
    QString put(const QString& key, const QByteArray& bytes, const QByteArray& type) {
        QString url;
        run([&] { url = server->putObject(key, bytes, type); });
        return url;
    }
};

}  // namespace zelvora::bench
