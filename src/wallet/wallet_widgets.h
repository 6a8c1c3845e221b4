#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

class QPainter;

namespace zelvora::wallet {

// A disc of `fill` filling `box` with `character` in bold `ink`, its type
// scaled with the disc (entrance animations grow both together).
void paintCharacterDisc(QPainter& p, const QRectF& box, const QString& character, double scale,
                        const QColor& fill, const QColor& ink);

// A small turning ring: a request runs.
class BusySpinner : public QWidget {
    Q_OBJECT
public:
    explicit BusySpinner(double diameter, QColor colour, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    double diameter_;
    QColor colour_;
    QVariantAnimation spin_;
};

// A round button with one large character (the red packet's "开"), drawn at
// a scale an entrance animation drives; a spinner replaces the character
// while busy, and then it does not react.
class RoundCharButton : public QAbstractButton {
    Q_OBJECT
public:
    RoundCharButton(const QString& character, double diameter, QColor fill, QColor ink,
                    QWidget* parent = nullptr);
    void setBusy(bool busy);
    [[nodiscard]] bool busy() const { return busy_; }
    void setScale(double scale);
    [[nodiscard]] double scale() const { return scale_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    double diameter_;
    QColor fill_;
    QColor ink_;
    bool busy_ = false;
    double scale_ = 1;
    QVariantAnimation spin_;
};

// A card: rounded fill in the palette's card colour.
class WalletCard : public QWidget {
    Q_OBJECT
public:
    explicit WalletCard(QWidget* parent = nullptr);
    void setFill(const QColor& fill);
    void setRadius(double radius);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QColor fill_;
    double radius_;
};

}  // namespace zelvora::wallet
