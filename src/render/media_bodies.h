#pragma once

#include <QJsonObject>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <optional>

#include "render/content_view.h"

class QPainter;

namespace zelvora::ui {
class NetworkImage;
}

namespace zelvora::render {

class MessageContentBuilder;

// Readers of a picture, video or sticker message. A content that does not
// decode, or a key of the wrong kind, gives nothing and is never reported.

// The address an image bubble shows: the content's "thumbnailUrl" when it
// has one, else an object-storage address with the 400 × 400 resize suffix
// (appended even when a query is there), else `url` as it is.
[[nodiscard]] QString imageDisplayUrl(const QJsonObject& message, const QString& url);
// "width" and "height" when both are numbers above 0.
[[nodiscard]] std::optional<QSizeF> readMediaSize(const QJsonObject& message);
// The video content's "thumbnail" text.
[[nodiscard]] std::optional<QString> videoThumbnailOf(const QJsonObject& message);
// Whether a sticker address is fetched ("http://", "https://" or "//").
[[nodiscard]] bool isRemoteStickerUrl(const QString& url);
// "https:" before an address that begins with "//"; others unchanged.
[[nodiscard]] QString stickerNetworkUrl(const QString& url);
// "img_" + the message id, else the address.
[[nodiscard]] QString imageHeroTag(const QJsonObject& message, const QString& url);
// "sticker_" + the message id, else the address.
[[nodiscard]] QString stickerHeroTag(const QJsonObject& message, const QString& url);
// "uploadProgress" while it is below 1 (the sender's own file uploading).
[[nodiscard]] std::optional<double> uploadingProgress(const QJsonObject& message);
// Whether a body may read a local file named by the message: only the user's
// own message the server has not confirmed yet (its placeholder sequence
// number, or an upload still reported). A peer's message names files of the
// peer's computer, never ours.
[[nodiscard]] bool mayShowLocalMedia(const QJsonObject& message);

// The darkened cover with a progress ring and "42%" that the picture and
// video bodies lay over themselves while the sender's file uploads.
struct UploadProgressOverlay {
    double progress = 0;

    // (progress × 100) limited to 0..100 and cut to an integer, then "%".
    [[nodiscard]] QString label() const;
    void paint(QPainter& p, const QRectF& area) const;
};

// The common part of the three bodies: a box with a picture loaded through
// the image cache (lazily, on the first paint) that redraws itself when it
// arrives.
class MediaBody : public QObject, public ContentView {
    Q_OBJECT
public:
    MediaBody(QJsonObject message, const ContentInputs& in);
    ~MediaBody() override;

    QSizeF size() const override { return size_; }
    QObject* changeNotifier() override { return this; }
    [[nodiscard]] const ui::NetworkImage& image() const { return *image_; }
    [[nodiscard]] QString heroTag() const { return heroTag_; }

Q_SIGNALS:
    // Something to paint changed (a picture arrived or failed); the size may
    // have changed with it.
    void changed();

protected:
    // Starts the picture at `box` on the first paint (and again when the
    // box changes).
    void ensureImage(const QString& address, QSizeF box, qreal dpr, bool contain, bool animated);
    // The box of a picture of unknown shape once its size is known: its own
    // shape inside `limit`, never enlarged.
    static QSizeF naturalBox(std::optional<QSize> natural, QSizeF limit);
    void paintBorder(QPainter& p, const QRectF& r) const;

    QJsonObject message_;
    ContentInputs in_;
    ui::NetworkImage* image_;
    QSizeF size_;
    QString heroTag_;
    double maxWidth_ = 0;
};

// A picture message: the cached picture (or the sender's own local file
// while it uploads) covering its box; a tap opens the viewer at its item.
class ImageBubble : public MediaBody {
    Q_OBJECT
public:
    ImageBubble(QJsonObject message, QString url, const ContentInputs& in);

    QSizeF layout(double maxWidth) override;
    void paint(QPainter& painter, QPointF topLeft, const ContentPaintState& state) override;
    QList<ContentElement> elements() const override;
    ContentHit hitTest(QPointF local) const override;
    void activate(const ContentHit& hit, const ContentContext& context) override;
    QString accessibleText() const override { return QStringLiteral("图片"); }

    [[nodiscard]] QString url() const { return url_; }
    // The address shown: the display address, or the local file.
    [[nodiscard]] QString shownAddress() const;
    [[nodiscard]] bool uploading() const { return uploadingProgress(message_).has_value(); }

private:
    QString url_;
};

// A video message: its thumbnail on a dark box with a play mark; a tap
// opens the viewer at its item.
class VideoBubble : public MediaBody {
    Q_OBJECT
public:
    VideoBubble(QJsonObject message, const ContentInputs& in);

    QSizeF layout(double maxWidth) override;
    void paint(QPainter& painter, QPointF topLeft, const ContentPaintState& state) override;
    QList<ContentElement> elements() const override;
    ContentHit hitTest(QPointF local) const override;
    void activate(const ContentHit& hit, const ContentContext& context) override;
    QString accessibleText() const override { return QStringLiteral("视频"); }

    [[nodiscard]] bool uploading() const { return uploadingProgress(message_).has_value(); }
    // The play mark shows when no upload is reported or it reached 1.0.
    [[nodiscard]] bool showsPlayMark() const { return !uploading(); }
};

// A sticker: the picture fitted in a square (animated GIF and WEBP play),
// without tap action.
class StickerBubble : public MediaBody {
    Q_OBJECT
public:
    StickerBubble(QJsonObject message, QString url, const ContentInputs& in);

    QSizeF layout(double maxWidth) override;
    void paint(QPainter& painter, QPointF topLeft, const ContentPaintState& state) override;
    QString accessibleText() const override { return QStringLiteral("表情"); }

    // 160 width units over the text scale (at least 1).
    [[nodiscard]] static double sideLimit();

private:
    QString url_;
};

// Registers the three bodies with the content builder.
void registerMediaBodies(MessageContentBuilder& builder);

}  // namespace zelvora::render
