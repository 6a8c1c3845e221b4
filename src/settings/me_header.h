#pragma once

#include <QJsonObject>
#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;

namespace zelvora {
class Preferences;
namespace sync {
class SyncService;
}
namespace ui {
class IconButton;
}
}  // namespace zelvora

namespace zelvora::settings {

class RoundAvatar;

// The header of the me tab: the gradient with its two waves, the gear to the
// profile editor, the avatar, the display name and "ID: " + the account name.
// Values show first from the preferences, then from the server's user map.
class MeHeader : public QWidget {
    Q_OBJECT
public:
    MeHeader(sync::SyncService& sync, Preferences& prefs, QWidget* parent = nullptr);

    std::optional<QString> displayName() const { return displayName_; }
    std::optional<QString> username() const { return username_; }
    std::optional<QString> avatarUrl() const { return avatarUrl_; }
    std::optional<QJsonObject> lastUserMap() const { return lastUserMap_; }
    // How often the header was rebuilt from new values (tests).
    int rebuildCount() const { return rebuilds_; }

    QLabel* nameLabel() const { return name_; }
    QLabel* idLabel() const { return id_; }
    ui::IconButton* gearButton() const { return gear_; }
    RoundAvatar* avatar() const { return avatar_; }

    // The preference values, then the server's map.
    void loadMeHeader();
    // Takes in the current user map (listener of the user map's changes).
    void refreshMyHeader();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void rebuild();
    void placeChildren();
    void openEditor();
    void openAvatar();

    QPointer<sync::SyncService> sync_;
    Preferences& prefs_;
    std::optional<QString> displayName_;
    std::optional<QString> username_;
    std::optional<QString> avatarUrl_;
    std::optional<QJsonObject> lastUserMap_;
    int rebuilds_ = 0;
    ui::IconButton* gear_;
    RoundAvatar* avatar_;
    QLabel* name_;
    QLabel* id_;
};

// The waves of the header over a block of `size`: the first (8 %) and the
// second (5 %) closed along the bottom edge.
void paintMeHeaderWaves(QPainter& p, const QSizeF& size);

}  // namespace zelvora::settings
