#pragma once

#include <QAbstractButton>
#include <QPixmap>

#include "account/saved_account.h"

class QLabel;
class QVBoxLayout;

namespace zelvora {

namespace ui {
class IconButton;
class ShadowBackdrop;
}  // namespace ui

// One remembered account on the login page: avatar, names, and a remove
// button in place of the chevron while the pointer is over the row or the
// keyboard is on it. Read as a button named by the account's names; Space or
// Enter picks it, like a click.
class SavedAccountRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit SavedAccountRow(SavedAccount account, QWidget* parent = nullptr);

    const SavedAccount& account() const { return account_; }
    bool isHovered() const { return hovered_; }
    // Rounds the top and/or bottom corners like the card that holds the row.
    void setRoundedEnds(bool top, bool bottom);
    // A hairline divider along the top edge, from `indent` to the right.
    void setDividerAbove(bool shown, double indent);
    ui::IconButton* removeButton() const { return remove_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }

Q_SIGNALS:
    void tapped(const zelvora::SavedAccount& account);
    void removeRequested(const zelvora::SavedAccount& account);

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setHovered(bool hovered);
    void updateRemoveButton();

    SavedAccount account_;
    QLabel* title_;
    QLabel* subtitle_;
    ui::IconButton* remove_;
    bool hovered_ = false;
    bool backFromRemove_ = false;  // Shift+Tab is leaving the remove button for the row
    bool roundTop_ = false;
    bool roundBottom_ = false;
    bool divider_ = false;
    double dividerIndent_ = 60;
};

// The heading and the card of remembered accounts, newest first.
class SavedAccountsPanel : public QWidget {
    Q_OBJECT
public:
    explicit SavedAccountsPanel(QWidget* parent = nullptr);
    void setAccounts(const QList<SavedAccount>& accounts);
    QList<SavedAccountRow*> rows() const;
    QLabel* heading() const { return heading_; }
    // Fonts, spacing and the dividers' indent from the current scale.
    void applyMetrics();

Q_SIGNALS:
    void picked(const zelvora::SavedAccount& account);
    void removeRequested(const zelvora::SavedAccount& account);

private:
    QLabel* heading_;
    QWidget* card_;
    ui::ShadowBackdrop* backdrop_;
};

}  // namespace zelvora
