#pragma once

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

namespace zelvora {

// What a banner shows.
struct BannerContent {
    QString title;
    QString avatarUrl;
    QString preview;
    bool highlight = false;
    bool official = false;
    bool group = false;
};

// The in-app banner of a new message: a white card across the top of the
// window with the avatar, the title, the preview line and the "Zelvora"
// label. It slides and fades in over 350 ms; a click runs the tap callback;
// an upward flick faster than 200 px/s (measured from the events' own
// timestamps) plays the entrance backwards and then runs the dismiss callback.
class MessageBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr int kEntranceMs = 350;
    static constexpr double kFlickVelocity = -200.0;  // logical px per second, up is negative

    struct Run {
        QString text;
        QColor colour;
        bool bold = false;
    };

    MessageBanner(BannerContent content, std::function<void()> onTap,
                  std::function<void()> onDismiss, QWidget* parent = nullptr);

    const BannerContent& content() const { return content_; }
    // The preview line as drawn: the bracket part in red when highlighted.
    QList<Run> previewRuns() const;
    bool isLeaving() const { return leaving_; }
    double progress() const { return progress_; }
    QRectF cardRect() const;
    bool showsImage() const;

    // The end of a vertical drag with its velocity (px/s, negative is up).
    void handleDragEnd(double velocityY);

    static QColor highlightColour() { return QColor(0xE7, 0x4C, 0x3C); }
    static QColor previewColour() { return QColor(0x5F, 0x68, 0x6F); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Sample {
        double y;
        quint64 t;
    };
    void relayout();
    void loadAvatar();
    double cardHeight() const;
    void paintAvatar(QPainter& p, const QRectF& box) const;
    void renderCard(QPainter& p) const;

    BannerContent content_;
    std::function<void()> onTap_;
    std::function<void()> onDismiss_;
    QVariantAnimation anim_;
    double progress_ = 0;
    bool leaving_ = false;
    QPixmap cache_;
    // Pointer samples of the current press, from the events' timestamps.
    QList<Sample> samples_;
    bool pressed_ = false;
    bool dragged_ = false;
    double pressY_ = 0;
    double pressX_ = 0;
};

// The card the banner service shows: one class for the card and its entrance.
using MessageBannerCard = MessageBanner;

}  // namespace zelvora
