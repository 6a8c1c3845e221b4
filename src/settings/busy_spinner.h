#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace zelvora::settings {

// A small turning arc that says "working" (and "busy" to a screen reader).
class BusySpinner : public QWidget {
    Q_OBJECT
public:
    BusySpinner(int size, double stroke, const QColor& colour, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    QColor colour_;
    double stroke_;
    QVariantAnimation* turn_;
};

}  // namespace zelvora::settings
