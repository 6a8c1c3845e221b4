#pragma once

#include <QWidget>

#include "account/auth_metrics.h"
#include "ui/now_and_soon.h"

class QLabel;
class QScrollArea;
class QSpacerItem;
class QVBoxLayout;

namespace zelvora {

namespace ui {
class IconButton;
class ShadowBackdrop;
}  // namespace ui

class AuthForm;
class SavedAccountsPanel;

// The shared frame of the login and register pages. Wide windows (by
// isWideLayout) get a column centred in the window on the page background:
// the welcome text and the form's card, with the saved-account panel on the
// login page. Narrow ones get a gradient band and a sheet. The form and the
// panel stay the same widgets across both. When the column is taller than the
// window its gaps shrink together, down to kMinFit, before the page scrolls
// with the kit's thin scroll bar.
class AuthPageFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinFit = 0.4;

    AuthPageFrame(const QString& welcomeLine, bool withBackButton, QWidget* parent = nullptr);

    void setForm(AuthForm* form);
    // Shown only on the wide arrangement, and only while `wanted` holds.
    void setPanel(SavedAccountsPanel* panel);
    void setPanelWanted(bool wanted);

    bool isWide() const { return metrics_.wide; }
    const AuthMetrics& metrics() const { return metrics_; }
    SavedAccountsPanel* panel() const { return panel_; }
    QLabel* welcomeLabel() const { return welcome_; }
    ui::IconButton* backButton() const { return back_; }
    QWidget* card() const { return card_; }
    QScrollArea* scrollArea() const { return scroll_; }

    // Derives every size again for the arrangement, the window's height and
    // the current scale.
    void arrange();

Q_SIGNALS:
    void backRequested();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyMetrics(const AuthMetrics& m);
    [[nodiscard]] double shrinkableHeight(const AuthMetrics& m) const;
    [[nodiscard]] int columnHeight() const;

    QScrollArea* scroll_;
    QVBoxLayout* contentLayout_;
    QWidget* column_;
    QVBoxLayout* columnLayout_;
    QSpacerItem* topGap_;
    QLabel* welcome_;
    QSpacerItem* welcomeGap_;
    SavedAccountsPanel* panel_ = nullptr;
    ui::ShadowBackdrop* backdrop_;
    QWidget* card_;
    QVBoxLayout* cardLayout_;
    QSpacerItem* bottomGap_;
    AuthForm* form_ = nullptr;
    ui::IconButton* back_ = nullptr;
    bool panelWanted_ = false;
    bool arranging_ = false;
    ui::NowAndSoon arrangeOnResize_{this, [this] { arrange(); }};
    AuthMetrics metrics_;
};

}  // namespace zelvora
