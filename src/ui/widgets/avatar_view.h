#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <utility>

namespace zelvora::ui {

// A user's or group's picture, or a letter avatar on a gradient that is
// always the same for the same name.
class AvatarView : public QWidget {
    Q_OBJECT
public:
    // A negative radius makes the view round.
    AvatarView(const QString& name, const QString& imageUrl, int size, double radius,
               QWidget* parent = nullptr);

    enum class Showing { letter, placeholder, image };
    Showing showing() const { return showing_; }
    double radius() const { return radius_; }
    QString letter() const { return letter_; }
    int gradientIndex() const { return index_; }
    double letterPixelSize() const { return size_ * 0.42; }

    // Index 0..11 into the gradient table: a 31-based hash of the UTF-16
    // units, wrapping in 64 bits, made non-negative.
    [[nodiscard]] static int gradientIndexFor(const QString& name);
    [[nodiscard]] static std::pair<QColor, QColor> gradientPair(int index);
    // The first whole grapheme of the trimmed name, upper-cased; "#" when empty.
    [[nodiscard]] static QString letterFor(const QString& name);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void load(const QString& url);

    int size_;
    double radius_;
    QString letter_;
    int index_;
    Showing showing_ = Showing::letter;
    QPixmap image_;
};

}  // namespace zelvora::ui
