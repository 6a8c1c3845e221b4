#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <utility>

namespace zelvora::ui {

// The avatar widgets: one for a person, one for a group, both drawn by the
// painters of ui/painters/avatar_painter.h (the picture, else the letter
// avatar). A negative radius makes them round.
class AvatarWidget : public QWidget {
    Q_OBJECT
public:
    enum class Showing { letter, placeholder, image };
    [[nodiscard]] Showing showing() const;
    [[nodiscard]] bool showsPicture() const { return showing() == Showing::image; }
    [[nodiscard]] double radius() const { return radius_ < 0 ? size_ / 2.0 : radius_; }
    [[nodiscard]] QString name() const { return name_; }
    [[nodiscard]] QString url() const { return url_; }
    [[nodiscard]] int side() const { return size_; }

    void setSource(const QString& name, const QString& url);
    void setSide(int size);

protected:
    AvatarWidget(bool group, const QString& name, const QString& url, int size, double radius,
                 QWidget* parent);
    void paintEvent(QPaintEvent* e) override;

private:
    bool group_;
    QString name_;
    QString url_;
    int size_;
    double radius_;
};

// A person: the chat list's letter avatar (one colour per name) when there is
// no picture.
class PersonAvatar : public AvatarWidget {
    Q_OBJECT
public:
    PersonAvatar(const QString& name, const QString& imageUrl, int size, double radius = -1,
                 QWidget* parent = nullptr);
};

// A group (and the banner's sender): the letter on a two-colour gradient that
// is always the same for the same name.
class AvatarView : public AvatarWidget {
    Q_OBJECT
public:
    AvatarView(const QString& name, const QString& imageUrl, int size, double radius,
               QWidget* parent = nullptr);

    [[nodiscard]] QString letter() const { return letterFor(name()); }
    [[nodiscard]] int gradientIndex() const { return gradientIndexFor(name()); }
    [[nodiscard]] double letterPixelSize() const { return side() * 0.42; }

    // Index 0..11 into the gradient table: a 31-based hash of the UTF-16
    // units, wrapping in 64 bits, made non-negative.
    [[nodiscard]] static int gradientIndexFor(const QString& name);
    [[nodiscard]] static std::pair<QColor, QColor> gradientPair(int index);
    // The first whole grapheme of the trimmed name, upper-cased; "#" when empty.
    [[nodiscard]] static QString letterFor(const QString& name);
};
using GroupAvatar = AvatarView;

}  // namespace zelvora::ui
