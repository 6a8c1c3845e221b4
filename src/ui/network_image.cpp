/*
 * Takes one picture from its source to something paintable. setSource() throws the old picture
 * away, then either takes a web picture straight from the loader's memory or waits for the loader
 * to call settle(). On success both ways go through startMovie(), which may put a playing QMovie
 * over the still pixmap. Each clear() moves generation_, which ties an answer to the source that
 * asked for it.
 */
#include "ui/network_image.h"

#include <QFileInfo>
#include <QImageReader>
#include <QMovie>

namespace zelvora::ui {

NetworkImage::NetworkImage(QObject* parent) : QObject(parent) {}

NetworkImage::~NetworkImage() = default;

bool NetworkImage::isWebAddress(const QString& address) {
    return address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

void NetworkImage::clear() {
    // A load still running now carries an older number, so the callback in setSource() ignores its
    // answer.
    ++generation_;
    address_.clear();
    state_ = State::empty;
    pixmap_ = QPixmap();
    if (movie_) {
        // deleteLater() because a changed() listener may call this from inside the movie's own
        // frameChanged signal.
        movie_->deleteLater();
        movie_ = nullptr;
    }
}

void NetworkImage::setSource(const QString& address, QSize size, qreal dpr, Fit fit,
                             bool allowLocal) {
    const bool web = isWebAddress(address);
    // A failed source counts as the same too, so it is tried again only after clear() or with a
    // changed argument.
    if (address == address_ && size == size_ && qFuzzyCompare(dpr, dpr_) && fit == fit_ &&
        local_ == (!web && allowLocal) && state_ != State::empty)
        return;
    clear();
    address_ = address;
    size_ = size;
    dpr_ = dpr;
    fit_ = fit;
    local_ = !web && allowLocal;
    if (address.isEmpty() || size.isEmpty() || (!web && !allowLocal)) {
        state_ = State::failed;
        return;
    }
    NetworkImageLoader& loader = NetworkImageLoader::instance();
    const QPixmap hit = web ? loader.cached(address, size, dpr, fit) : QPixmap();
    if (!hit.isNull()) {
        // This path emits no changed(): the caller can read pixmap() as soon as setSource()
        // returns.
        pixmap_ = hit;
        state_ = State::ready;
        startMovie();
        return;
    }
    state_ = State::loading;
    const quint64 generation = generation_;
    auto done = [this, generation](const QPixmap& pm) {
        if (generation != generation_) return;
        settle(pm);
    };
    if (web)
        loader.load(address, size, dpr, this, done, fit);
    else
        loader.loadFile(address, size, dpr, this, done, fit);
}

void NetworkImage::settle(const QPixmap& pixmap) {
    pixmap_ = pixmap;
    state_ = pixmap.isNull() ? State::failed : State::ready;
    if (state_ == State::ready) startMovie();
    Q_EMIT changed();
}

void NetworkImage::startMovie() {
    if (!animated_ || movie_) return;
    NetworkImageLoader& loader = NetworkImageLoader::instance();
    const std::optional<QString> file =
        local_ ? std::optional<QString>(address_) : loader.cachedFile(address_);
    if (!file) return;
    const QByteArray format = QImageReader::imageFormat(*file);
    if (format != "gif" && format != "webp") return;
    auto* movie = new QMovie(*file, format, this);
    // A frameCount() of 0 means the format cannot tell, so only a sure single frame is left as a
    // still picture.
    if (!movie->isValid() || movie->frameCount() == 1) {
        delete movie;
        return;
    }
    const QSize px(qRound(size_.width() * dpr_), qRound(size_.height() * dpr_));
    QSize natural = movie->currentImage().size();
    if (natural.isEmpty()) {
        QImageReader reader(*file, format);
        natural = reader.size();
    }
    // A 400x200 movie in a box of 100x100 pixels plays at 200x100 for cover and at 100x50 for
    // contain.
    if (!natural.isEmpty())
        movie->setScaledSize(fit_ == Fit::cover ? natural.scaled(px, Qt::KeepAspectRatioByExpanding)
                                                : natural.scaled(px, Qt::KeepAspectRatio));
    movie_ = movie;
    connect(movie, &QMovie::frameChanged, this, [this] { Q_EMIT changed(); });
    movie->start();
}

QPixmap NetworkImage::pixmap() const {
    if (state_ != State::ready) return {};
    if (movie_) {
        QPixmap frame = movie_->currentPixmap();
        if (!frame.isNull()) {
            frame.setDevicePixelRatio(dpr_);
            return frame;
        }
    }
    return pixmap_;
}

std::optional<QSize> NetworkImage::naturalSize() const {
    return NetworkImageLoader::instance().naturalSize(
        local_ ? NetworkImageLoader::localKey(address_) : address_);
}

}  // namespace zelvora::ui
