#pragma once

#include <QAbstractButton>

namespace zelvora::ui {

// A control of the image viewer's dark bottom bar: its icon over its label
// ("保存", "识别"). The whole box, padding included, takes the tap.
class ViewerActionButton : public QAbstractButton {
    Q_OBJECT
public:
    ViewerActionButton(char32_t icon, QString label, QWidget* parent = nullptr);
    char32_t icon() const { return icon_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    char32_t icon_;
};

// A row of the viewer's dark long-press sheet ("识别图中二维码", "保存图片",
// "取消"): icon and label across the full width, highlighted while pressed.
class ViewerSheetRow : public QAbstractButton {
    Q_OBJECT
public:
    ViewerSheetRow(char32_t icon, QString label, QWidget* parent = nullptr);
    char32_t icon() const { return icon_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    char32_t icon_;
};

}  // namespace zelvora::ui
