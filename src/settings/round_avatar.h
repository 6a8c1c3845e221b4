#pragma once

#include <QAbstractButton>
#include <QColor>

namespace zelvora::settings {

// A person's avatar inside rings (and a non-empty address that failed leaves
// the image file cache, so the next showing fetches it again). It is a button
// so that pages can make it tappable.
class RoundAvatar : public QAbstractButton {
    Q_OBJECT
public:
    struct Rings {
        QColor outer;  // invalid: none
        double outerWidth = 0;
        QColor inner;  // invalid: none
        double innerWidth = 0;
        bool glow = false;  // a soft brand-blue glow around the outer ring
    };
    RoundAvatar(int diameter, Rings rings, QWidget* parent = nullptr);

    // `url` is shown through resizedImageUrl() at its default size.
    void setUrl(const QString& url);
    // Whose letter avatar shows while there is no picture.
    void setName(const QString& name);
    QString url() const { return url_; }
    bool failed() const;
    bool loaded() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    double innerSide() const;

    int diameter_;
    Rings rings_;
    QString url_;
    QString name_;
};

}  // namespace zelvora::settings
