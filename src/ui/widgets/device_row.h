#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>
#include <QWidget>

namespace zelvora::ui {

class HoverState;

// A round selection mark (18 across unless asked otherwise): a filled accent
// circle with a white check when selected, a grey ring otherwise (120 ms
// between them).
class SelectionCheckCircle : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 120;
    static constexpr int kDefaultDiameter = 18;
    explicit SelectionCheckCircle(bool selected = false, QWidget* parent = nullptr,
                                  int diameter = kDefaultDiameter);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    double selectedAmount() const { return t_; }
    QSize sizeHint() const override { return QSize(diameter_, diameter_); }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    bool selected_;
    int diameter_;
    QVariantAnimation anim_;
    double t_;
};

// A device of the call and meeting device picker: its check mark and name;
// accent-tinted when selected (also while hovered), the hover colour while
// hovered otherwise. A tap reports it; the picker decides.
class DeviceRow : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHoverMs = 120;
    // `checkDiameter`: the size of the check mark (the call picker's is 36).
    DeviceRow(QString label, bool selected, QWidget* parent = nullptr,
              int checkDiameter = SelectionCheckCircle::kDefaultDiameter);
    ~DeviceRow() override;
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    bool isHovered() const;
    // The row's background now.
    QColor background() const;
    SelectionCheckCircle* checkCircle() const { return check_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void nextCheckState() override {}  // the picker decides what is selected

private:
    QColor targetBackground() const;

    bool selected_;
    HoverState* hover_;
    SelectionCheckCircle* check_;
    QVariantAnimation anim_;
    QColor from_, to_;
    double t_ = 1;
};

// The hairline between the microphone, speaker and camera sections.
class DeviceSectionDivider : public QWidget {
    Q_OBJECT
public:
    explicit DeviceSectionDivider(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
};

}  // namespace zelvora::ui
