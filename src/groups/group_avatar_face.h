#pragma once

#include <QString>
#include <QWidget>

namespace zelvora::groups {

// A round avatar of a group (or of a member, `group` false) drawn at a scale
// and opacity of its own (for entrances and presses).
class GroupAvatarFace : public QWidget {
public:
    GroupAvatarFace(int size, bool group, QWidget* parent = nullptr);

    void setSource(const QString& name, const QString& url);
    void setScale(double scale);
    void setFaceOpacity(double opacity);
    // A small round badge at the bottom-right edge (none for an invalid colour),
    // ringed in `ring`.
    void setBadge(const QColor& fill, const QColor& ring);
    [[nodiscard]] double scale() const { return scale_; }
    [[nodiscard]] double faceOpacity() const { return opacity_; }
    [[nodiscard]] QString url() const { return url_; }
    [[nodiscard]] bool showsImage() const;

    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int size_;
    bool group_;
    QString name_;
    QString url_;
    double scale_ = 1.0;
    double opacity_ = 1.0;
    QColor badge_;
    QColor badgeRing_;
};

}  // namespace zelvora::groups
