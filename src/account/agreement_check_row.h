#pragma once

#include <QWidget>

class QLabel;

namespace zelvora {

namespace ui {
class LinkButton;
class TickBox;
}  // namespace ui

struct AuthMetrics;

// The terms tick with its two links. The tick keeps the state the page gives
// it and asks for the other one when pressed (click or Space); the links
// open their pages without changing it. Enter on the tick asks the form to
// submit.
class AgreementCheckRow : public QWidget {
    Q_OBJECT
public:
    explicit AgreementCheckRow(QWidget* parent = nullptr);

    void setAgreed(bool agreed);
    bool agreed() const { return agreed_; }
    ui::TickBox* tickBox() const { return box_; }
    ui::LinkButton* termsLink() const { return terms_; }
    ui::LinkButton* privacyLink() const { return privacy_; }
    void applyMetrics(const AuthMetrics& m);

Q_SIGNALS:
    // The tick was pressed: the value the user asks for.
    void changed(bool agreed);
    void submitRequested();

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void openLink(bool terms);
    ui::TickBox* box_;
    QWidget* boxColumn_;
    QWidget* text_;
    QLabel* lead_;
    ui::LinkButton* terms_;
    QLabel* between_;
    ui::LinkButton* privacy_;
    bool agreed_ = false;
};

}  // namespace zelvora
