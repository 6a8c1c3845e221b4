#pragma once

#include <QAbstractButton>

class QTimer;

namespace zelvora::ui {

// The full-width accent button of the login and register forms; shows a
// small spinner instead of its text while loading.
class PillButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PillButton(const QString& text, QWidget* parent = nullptr);
    void setLoading(bool loading);
    bool isLoading() const { return loading_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    bool loading_ = false;
    int angle_ = 0;
    QTimer* spin_;
};

}  // namespace zelvora::ui
