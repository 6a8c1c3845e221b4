#pragma once

#include <QWidget>

class QLabel;

namespace zelvora {

class TickBox;

// The terms tick with its two links; the links open their pages without
// changing the tick.
class AgreementCheckRow : public QWidget {
    Q_OBJECT
public:
    explicit AgreementCheckRow(QWidget* parent = nullptr);

    void setAgreed(bool agreed);
    bool agreed() const { return agreed_; }
    QWidget* tickBox() const;
    QLabel* textLabel() const { return label_; }

Q_SIGNALS:
    // The tick box was tapped: the value the user asks for.
    void changed(bool agreed);

private:
    void openLink(const QString& which);
    TickBox* box_;
    QLabel* label_;
    bool agreed_ = false;
};

}  // namespace zelvora
