#pragma once

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QString>

#include "ui/network_image_loader.h"

class QMovie;

namespace zelvora::ui {

// One picture on screen, as painted views hold it: its address (http(s),
// through the image cache, or a local file when the owner allows it), the
// box it is shown in and what came of loading it. The loader does the work;
// this keeps the state between paints and says when to paint again. An
// animated GIF or WEBP plays when asked for.
class NetworkImage : public QObject {
    Q_OBJECT
public:
    enum class State { empty, loading, ready, failed };
    using Fit = NetworkImageLoader::Fit;

    explicit NetworkImage(QObject* parent = nullptr);
    ~NetworkImage() override;

    // Loads `address` at `size` (logical pixels). A network address goes
    // through the cache; anything else is read as a local file only when
    // `allowLocal`, else it fails. The same source again changes nothing.
    void setSource(const QString& address, QSize size, qreal dpr, Fit fit = Fit::cover,
                   bool allowLocal = false);
    // Plays animated GIF and WEBP pictures (off by default).
    void setAnimated(bool animated) { animated_ = animated; }
    void clear();

    [[nodiscard]] State state() const { return state_; }
    [[nodiscard]] bool isLoading() const { return state_ == State::loading; }
    [[nodiscard]] bool failed() const { return state_ == State::failed; }
    [[nodiscard]] QString address() const { return address_; }
    // The picture to paint now (the current frame of an animation); null
    // unless ready.
    [[nodiscard]] QPixmap pixmap() const;
    // The picture's own size once known.
    [[nodiscard]] std::optional<QSize> naturalSize() const;
    [[nodiscard]] bool isAnimating() const { return movie_ != nullptr; }

    // Whether `address` is fetched over the network (http or https).
    [[nodiscard]] static bool isWebAddress(const QString& address);

Q_SIGNALS:
    // Something to paint changed (loaded, failed, a new frame).
    void changed();

private:
    void settle(const QPixmap& pixmap);
    void startMovie();

    QString address_;
    QSize size_;
    qreal dpr_ = 1.0;
    Fit fit_ = Fit::cover;
    bool local_ = false;
    bool animated_ = false;
    State state_ = State::empty;
    QPixmap pixmap_;
    QMovie* movie_ = nullptr;
    // Moves with every new source, so a late answer for an old one is dropped.
    quint64 generation_ = 0;
    QObject* receiver_ = nullptr;
};

}  // namespace zelvora::ui
