#pragma once

#include <QWidget>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace zelvora {

// The shared frame of the login and register pages: a wide arrangement (a
// centred column on the page background with a card) and a narrow one (a
// gradient band and a sheet), chosen by the window's width on every resize.
// The form and the optional panel stay the same widgets across both.
class AuthPageFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideMinWidth = 600;

    AuthPageFrame(const QString& welcomeLine, bool withBackButton, QWidget* parent = nullptr);

    void setForm(QWidget* form);
    // Shown only on the wide arrangement, and only while `wanted` holds.
    void setPanel(QWidget* panel);
    void setPanelWanted(bool wanted);

    bool isWide() const { return wide_; }
    QWidget* panel() const { return panel_; }
    QLabel* welcomeLabel() const { return welcome_; }
    QToolButton* backButton() const { return back_; }
    QWidget* card() const { return card_; }

Q_SIGNALS:
    void backRequested();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void arrange();
    void placeBackdrop();

    QScrollArea* scroll_;
    QWidget* column_;
    QVBoxLayout* columnLayout_;
    QWidget* topGap_;
    QLabel* welcome_;
    QWidget* welcomeGap_;
    QWidget* panel_ = nullptr;
    QWidget* backdrop_;
    QWidget* card_;
    QVBoxLayout* cardLayout_;
    QWidget* bottomGap_;
    QToolButton* back_ = nullptr;
    bool panelWanted_ = false;
    bool wide_ = true;
    bool arranged_ = false;
};

}  // namespace zelvora
