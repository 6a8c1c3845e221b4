#pragma once

#include <QJsonObject>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "settings/card_image_saver.h"

class QLabel;
class QStackedWidget;

namespace zelvora {
namespace sync {
class SyncService;
}
}  // namespace zelvora

namespace zelvora::settings {

class QrCodeView;
class RoundAvatar;

[[nodiscard]] QrCardValues qrCardValues(const QJsonObject& user);
// The sign and colour of a gender: 0 the blue male sign, 1 the pink female
// sign, anything else a grey person sign.
struct GenderSign {
    QString glyph;
    QColor colour;
};
[[nodiscard]] GenderSign genderSign(int gender);

// Plain text of at most `maxLines` lines, the last one ending in an ellipsis
// when the text goes on.
class ClampedText : public QWidget {
    Q_OBJECT
public:
    ClampedText(int maxLines, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    // Lines shown at the current width.
    int shownLineCount() const;
    bool isElided() const;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    struct Laid {
        QStringList lines;
        bool elided = false;
    };
    Laid layoutFor(int width) const;
    int maxLines_;
    QString text_;
};

// "我的二维码": the profile card with the QR code of the personal invite
// link, which can be saved as a PNG. Its back chevron shows, as on every
// detail page, whenever there is a page to go back to.
class MyQrCodePage : public QWidget {
    Q_OBJECT
public:
    MyQrCodePage(bool isDesktop, sync::SyncService& sync, QWidget* parent = nullptr);
    ~MyQrCodePage() override;

    bool isDesktop() const { return isDesktop_; }
    QWidget* card() const { return card_; }
    QWidget* backButton() const { return back_; }
    QrCodeView* qrCode() const { return qr_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* accountLabel() const { return account_; }
    QLabel* genderBadge() const { return gender_; }
    ClampedText* bioText() const { return bio_; }
    CardSaver& saver() const { return *saver_; }
    bool showsSpinner() const;
    QrCardValues values() const { return values_; }
    QWidget* panelContent() const { return panelContent_; }

    void saveMyQrImage() { saver_->save(); }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void rebuildFromUser();
    bool isDesktop_;
    QPointer<sync::SyncService> sync_;
    QWidget* back_ = nullptr;
    QStackedWidget* body_;
    QWidget* panelContent_;
    QWidget* card_;
    RoundAvatar* avatar_;
    QLabel* name_;
    QLabel* gender_;
    QLabel* account_;
    QrCodeView* qr_;
    ClampedText* bio_;
    std::unique_ptr<CardSaver> saver_;
    QrCardValues values_;
};

}  // namespace zelvora::settings
