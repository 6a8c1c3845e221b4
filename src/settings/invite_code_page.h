#pragma once

#include <QJsonObject>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "settings/card_image_saver.h"

class QLabel;
class QStackedWidget;

namespace zelvora {
struct ServerNode;
namespace sync {
class SyncService;
}
}  // namespace zelvora

namespace zelvora::settings {

class QrCodeView;

[[nodiscard]] InviteValues inviteValues(const QJsonObject& user,
                                        const std::optional<ServerNode>& node);

// "邀请码": the user's invite code and the app's download link with its QR
// code; both can be copied and the card saved as a PNG.
class InviteCodePage : public QWidget {
    Q_OBJECT
public:
    explicit InviteCodePage(sync::SyncService& sync, QWidget* parent = nullptr);
    ~InviteCodePage() override;

    QWidget* card() const { return card_; }
    QrCodeView* qrCode() const { return qr_; }
    QLabel* codeLabel() const { return code_; }
    QLabel* linkLabel() const { return link_; }
    CardSaver& saver() const { return *saver_; }
    bool showsSpinner() const;
    InviteValues values() const { return values_; }

    // The save action of the card.
    void saveInviteCodeImage() { saver_->save(); }

private:
    void rebuildFromUser();
    QPointer<sync::SyncService> sync_;
    QStackedWidget* body_;
    QWidget* card_;
    QrCodeView* qr_;
    QLabel* code_;
    QLabel* link_;
    std::unique_ptr<CardSaver> saver_;
    InviteValues values_;
};

}  // namespace zelvora::settings
