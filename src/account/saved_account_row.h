#pragma once

#include <QPixmap>
#include <QWidget>

#include "account/saved_account.h"

class QLabel;
class QToolButton;

namespace zelvora {

// One remembered account on the login page: avatar, names, and on hover a
// remove button in place of the chevron.
class SavedAccountRow : public QWidget {
    Q_OBJECT
public:
    explicit SavedAccountRow(SavedAccount account, QWidget* parent = nullptr);

    const SavedAccount& account() const { return account_; }
    bool isHovered() const { return hovered_; }
    // Rounds the top and/or bottom corners like the card that holds the row.
    void setRoundedEnds(bool top, bool bottom);
    QToolButton* removeButton() const { return remove_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }

Q_SIGNALS:
    void tapped(const zelvora::SavedAccount& account);
    void removeRequested(const zelvora::SavedAccount& account);

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void setHovered(bool hovered);
    void loadAvatar();

    SavedAccount account_;
    QLabel* title_;
    QLabel* subtitle_;
    QWidget* avatar_;
    QWidget* chevron_;
    QToolButton* remove_;
    bool hovered_ = false;
    bool roundTop_ = false;
    bool roundBottom_ = false;
};

// The heading and the card of remembered accounts, newest first.
class SavedAccountsPanel : public QWidget {
    Q_OBJECT
public:
    explicit SavedAccountsPanel(QWidget* parent = nullptr);
    void setAccounts(const QList<SavedAccount>& accounts);
    QList<SavedAccountRow*> rows() const;

Q_SIGNALS:
    void picked(const zelvora::SavedAccount& account);
    void removeRequested(const zelvora::SavedAccount& account);

private:
    QWidget* card_;
};

}  // namespace zelvora
