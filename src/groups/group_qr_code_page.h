#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <utility>

class QAbstractButton;
class QLabel;
class QStackedWidget;

namespace zelvora::settings {
class CardSaver;
class QrCodeView;
}  // namespace zelvora::settings

namespace zelvora::sync {
class SyncService;
}

namespace zelvora::groups {

// "https://" + the default app host: the web origin of invitation links. It
// does not follow the node chosen at run time.
[[nodiscard]] QString inviteLinkOrigin();
// The QR text of an invitation code, the code as the server sent it.
[[nodiscard]] QString groupInviteLink(const QString& code);
// The corner radius of the saved QR card.
[[nodiscard]] double groupQrCardRadius();

// "群聊二维码": the group's invitation code as a QR card, saved as a PNG
// into the photo album.
class GroupQrCodePage : public QWidget {
    Q_OBJECT
public:
    GroupQrCodePage(sync::SyncService& sync, const QString& conversationId,
                    const QString& groupName, const QString& avatarUrl, QWidget* parent = nullptr);
    ~GroupQrCodePage() override;

    [[nodiscard]] bool isLoading() const { return loading_; }
    [[nodiscard]] bool isSaving() const;
    [[nodiscard]] QString inviteCode() const { return code_; }
    [[nodiscard]] QString errorText() const { return error_; }
    [[nodiscard]] QWidget* card() const { return card_; }
    [[nodiscard]] settings::QrCodeView* qrView() const { return qr_; }
    [[nodiscard]] QAbstractButton* saveButton() const;
    [[nodiscard]] QString lastSavedPath() const;

    // "保存到相册": one save at a time; saveFinished() once it has ended.
    void saveGroupQrImage();

Q_SIGNALS:
    void loaded();
    void saveFinished();

private:
    QCoro::Task<void> loadGroupQr();

    QPointer<sync::SyncService> sync_;
    QString conversationId_;
    QString groupName_;
    QString avatarUrl_;
    bool loading_ = true;
    QString code_;
    QString error_;
    QStackedWidget* states_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QWidget* card_ = nullptr;
    QWidget* cardHolder_ = nullptr;
    settings::QrCodeView* qr_ = nullptr;
    std::unique_ptr<settings::CardSaver> saver_;
};

}  // namespace zelvora::groups
