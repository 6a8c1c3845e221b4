/*
 * Serves pictures to painting code without waiting: a miss returns an empty pixmap and starts one
 * download, and loaded is emitted when that ends, whether it worked or not.
 */
#include "render/avatar_images.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace zelvora::render {

AvatarImages& AvatarImages::instance() {
    static AvatarImages* images = new AvatarImages;
    return *images;
}

AvatarImages::AvatarImages() = default;

QNetworkAccessManager* AvatarImages::network() {
    if (!network_) network_ = new QNetworkAccessManager(this);
    return network_;
}

// A picture dropped from the full cache leaves no mark, so its state is normally none again and
// pixmap() fetches it anew.
AvatarImages::State AvatarImages::state(const QString& url) const {
    if (cache_.contains(url)) return State::ready;
    if (loading_.contains(url)) return State::loading;
    if (failed_.contains(url)) return State::failed;
    return State::none;
}

void AvatarImages::insert(const QString& url, const QPixmap& pixmap) {
    cache_.insert(url, new QPixmap(pixmap));
    failed_.remove(url);
}

QPixmap AvatarImages::pixmap(const QString& url) {
    if (!url.startsWith(QLatin1String("http"))) return {};
    if (QPixmap* cached = cache_.object(url)) return *cached;
    // A failed URL stays failed until insert() supplies its picture, so repaints do not keep
    // requesting it.
    if (loading_.contains(url) || failed_.contains(url)) return {};
    loading_.insert(url);
    QNetworkReply* reply = network()->get(QNetworkRequest(QUrl(url)));
    connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
        reply->deleteLater();
        loading_.remove(url);
        QPixmap pm;
        if (reply->error() == QNetworkReply::NoError && pm.loadFromData(reply->readAll()))
            cache_.insert(url, new QPixmap(pm));
        else
            failed_.insert(url);
        // Emitted after the sets are updated, so a slot that calls state() or pixmap() sees the
        // outcome.
        Q_EMIT loaded(url);
    });
    return {};
}

}  // namespace zelvora::render
