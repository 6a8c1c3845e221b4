#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <functional>

#include "ui/enums.h"

class QWidget;
class QAbstractButton;

namespace zelvora::settings {

// The derived values of the invite and QR pages, from the current user map.
struct InviteValues {
    QString inviteCode;    // "myInviteCode", else the id as text, else ""
    QString downloadLink;  // the current node's base URL, else defaultServerOrigin
};
struct QrCardValues {
    QString userId;  // "id", else "userId", else ""
    QString displayName;
    QString username;
    QString avatarUrl;
    QString bio;
    int gender = 2;
    QString inviteLink;  // defaultServerOrigin + "/invite?=" + userId
};

// Copies `text` to the clipboard and shows the toast "已复制".
void copyTextWithToast(QWidget* context, const QString& text);

// What a CardSaver writes where, and what it says.
struct CardSaveOptions {
    QString filePrefix;
    // The kind of the "保存失败" toast.
    ui::AppToastType failureKind = ui::AppToastType::error;
    // Called once each save has ended, whatever its outcome, while the page lives.
    std::function<void()> finished;
};

// The save button of the QR and invite cards and its one running save:
// "保存到相册" as a blue pill, a white spinner while saving (a second press
// does nothing, and the button says it is busy). Renders `card` at pixel
// ratio 1 to a PNG named prefix + milliseconds + ".png" in the photo album
// (where the media viewers save), then toasts "已保存到 " + path or
// "保存失败". A card that is not on screen, or an empty picture, ends the
// save without a word.
class CardSaver {
public:
    CardSaver(QWidget* page, QWidget* card, QString filePrefix);
    CardSaver(QWidget* page, QWidget* card, CardSaveOptions options);
    QAbstractButton* button() const { return button_; }
    bool isSaving() const { return saving_; }
    void save();
    // The path written last (tests).
    QString lastPath() const { return lastPath_; }

private:
    QCoro::Task<void> run();
    void setSaving(bool saving);
    QPointer<QWidget> page_;
    QPointer<QWidget> card_;
    CardSaveOptions options_;
    QAbstractButton* button_;
    QWidget* spinner_;
    bool saving_ = false;
    QString lastPath_;
};

}  // namespace zelvora::settings
