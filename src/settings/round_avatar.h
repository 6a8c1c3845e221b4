#pragma once

#include <QAbstractButton>
#include <QColor>

namespace zelvora::ui {
class NetworkImage;
}

namespace zelvora::settings {

// A circular avatar of a network picture inside rings: a muted fill while it
// loads, a person icon when it cannot be shown (and a non-empty address that
// failed leaves the image file cache, so the next showing fetches it again).
// It is a button so that pages can make it tappable.
class RoundAvatar : public QAbstractButton {
    Q_OBJECT
public:
    struct Rings {
        QColor outer;  // invalid: none
        double outerWidth = 0;
        QColor inner;  // invalid: none
        double innerWidth = 0;
        bool glow = false;  // a soft brand-blue glow around the outer ring
        QColor placeholderIcon{0x9C, 0xA3, 0xAF};
    };
    RoundAvatar(int diameter, Rings rings, QWidget* parent = nullptr);

    // `url` is shown through resizedImageUrl() at its default size.
    void setUrl(const QString& url);
    QString url() const { return url_; }
    bool failed() const;
    bool loaded() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    int diameter_;
    Rings rings_;
    QString url_;
    ui::NetworkImage* image_;
};

}  // namespace zelvora::settings
