#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <utility>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace zelvora::sync {
class SyncService;
}

namespace zelvora::groups {

// "https://" + the default app host: the web origin of invitation links. It
// does not follow the node chosen at run time.
[[nodiscard]] QString inviteLinkOrigin();
// The QR text of an invitation code, the code as the server sent it.
[[nodiscard]] QString groupInviteLink(const QString& code);

// Where a saved card goes: the downloads folder, else the documents folder;
// empty when there is neither.
[[nodiscard]] QString groupQrSaveFolder(const QString& downloads, const QString& documents);

// The QR code of a text (error correction M, 8-bit), black modules at alpha
// 221 on white with a four-module margin, drawn at the widget's size.
class GroupQrView : public QWidget {
    Q_OBJECT
public:
    GroupQrView(const QString& text, int size, QWidget* parent = nullptr);
    [[nodiscard]] QString text() const { return text_; }
    [[nodiscard]] bool isEncoded() const { return width_ > 0; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString text_;
    int width_ = 0;
    QByteArray modules_;
};

// "群聊二维码": the group's invitation code as a QR card, saved as a PNG.
class GroupQrCodePage : public QWidget {
    Q_OBJECT
public:
    GroupQrCodePage(sync::SyncService& sync, const QString& conversationId,
                    const QString& groupName, const QString& avatarUrl, QWidget* parent = nullptr);

    // The downloads and documents folders the save chooses from (tests give
    // their own, or none); an empty source restores the platform's.
    using FolderSource = std::function<std::pair<QString, QString>()>;
    static void setSaveFolderSource(FolderSource source);

    [[nodiscard]] bool isLoading() const { return loading_; }
    [[nodiscard]] bool isSaving() const { return saving_; }
    [[nodiscard]] QString inviteCode() const { return code_; }
    [[nodiscard]] QString errorText() const { return error_; }
    [[nodiscard]] QWidget* card() const { return card_; }
    [[nodiscard]] GroupQrView* qrView() const { return qr_; }
    [[nodiscard]] QPushButton* saveButton() const { return save_; }
    [[nodiscard]] QString lastSavedPath() const { return lastPath_; }

    QCoro::Task<void> saveGroupQrImage();

Q_SIGNALS:
    void loaded();
    void saveFinished();

private:
    QCoro::Task<void> loadGroupQr();
    void setSaving(bool saving);

    QPointer<sync::SyncService> sync_;
    QString conversationId_;
    QString groupName_;
    QString avatarUrl_;
    bool loading_ = true;
    bool saving_ = false;
    QString code_;
    QString error_;
    QString lastPath_;
    QStackedWidget* states_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QWidget* card_ = nullptr;
    QWidget* cardHolder_ = nullptr;
    GroupQrView* qr_ = nullptr;
    QPushButton* save_ = nullptr;
};

}  // namespace zelvora::groups
