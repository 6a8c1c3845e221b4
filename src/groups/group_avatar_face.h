#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

namespace zelvora::groups {

// A round picture drawn at a scale and opacity of its own (for entrances and
// presses): the network image through the shared loader, else the group's
// letter avatar, else (`placeholder`) a grey circle with a person glyph.
class GroupAvatarFace : public QWidget {
public:
    GroupAvatarFace(int size, bool letterFallback, QWidget* parent = nullptr);

    void setSource(const QString& name, const QString& url);
    void setScale(double scale);
    void setFaceOpacity(double opacity);
    // A small round badge at the bottom-right edge (none for an invalid colour),
    // ringed in `ring`.
    void setBadge(const QColor& fill, const QColor& ring);
    [[nodiscard]] double scale() const { return scale_; }
    [[nodiscard]] double faceOpacity() const { return opacity_; }
    [[nodiscard]] QString url() const { return url_; }
    [[nodiscard]] bool showsImage() const { return !image_.isNull(); }

    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int size_;
    bool letterFallback_;
    QString name_;
    QString url_;
    QPixmap image_;
    double scale_ = 1.0;
    double opacity_ = 1.0;
    QColor badge_;
    QColor badgeRing_;
};

}  // namespace zelvora::groups
