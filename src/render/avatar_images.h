#pragma once

#include <QCache>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>

class QNetworkAccessManager;

namespace zelvora::render {

// Avatar pictures by address for painted rows: fetched once, decoded and
// kept in a small cache; `loaded` tells the rows to repaint. The same plain
// loader the kit's avatar view uses, until the media issue's image cache.
class AvatarImages : public QObject {
    Q_OBJECT
public:
    static AvatarImages& instance();

    enum class State { none, loading, ready, failed };
    // The picture of `url` (already resized), starting a fetch when needed.
    // Addresses that do not begin with "http" are never fetched.
    [[nodiscard]] QPixmap pixmap(const QString& url);
    [[nodiscard]] State state(const QString& url) const;
    // For tests and warm starts: the picture for an address.
    void insert(const QString& url, const QPixmap& pixmap);

Q_SIGNALS:
    void loaded(const QString& url);

private:
    AvatarImages();
    QNetworkAccessManager* network();

    QNetworkAccessManager* network_ = nullptr;
    QCache<QString, QPixmap> cache_{200};
    QSet<QString> loading_;
    QSet<QString> failed_;
};

}  // namespace zelvora::render
