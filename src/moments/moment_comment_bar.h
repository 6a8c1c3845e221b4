#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QVariantMap>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>

class QPlainTextEdit;
class QPushButton;
class QLabel;
class QVariantAnimation;

namespace zelvora::moments {

class MomentService;

// The panel in which a comment or a reply is written, inside a bottom sheet:
// text with emoji, one picture, or a sticker. A send closes the sheet, hands
// the content to the page (onSent) and then asks the service to add it.
class MomentCommentBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxUnits = 500;  // UTF-16 units
    static constexpr int kEmojiAreaHeight = 260;
    static constexpr int kEmojiAreaMs = 280;
    static constexpr int kEmojiOpenDelayMs = 150;
    static constexpr int kPictureQuality = 80;

    MomentCommentBar(QString momentId, QString authorName, std::function<void(QString)> onSent,
                     std::optional<QString> replyToUserId = {},
                     std::optional<QString> replyToUserDisplayName = {},
                     bool keyboardVisible = false, MomentService* service = nullptr,
                     QWidget* parent = nullptr);

    QString hint() const;
    QPlainTextEdit* input() const { return input_; }
    QPushButton* sendButton() const { return send_; }
    QPushButton* emojiButton() const { return emoji_; }
    QPushButton* pictureButton() const { return picture_; }
    QWidget* removeMark() const { return remove_; }
    bool emojiPanelOpen() const { return emojiPanelOpen_; }
    bool sending() const { return sending_; }
    std::optional<QString> attachedImage() const { return attachedImage_; }
    void setAttachedImage(const std::optional<QString>& path);
    int emojiAreaHeight() const;

    void toggleEmojiPanel();
    QCoro::Task<void> pickCommentImage();
    void insertEmoji(const QString& emoji);
    void chooseSticker(const QVariantMap& sticker);
    QCoro::Task<void> sendComment();
    QCoro::Task<void> sendStickerComment(QString url);

    // "Exception: " taken out of an error's text for the toast.
    [[nodiscard]] static QString toastText(QString error);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void setSending(bool sending);
    void setEmojiPanelOpen(bool open);
    void closeSheet();
    void enforceLimit();

    QString momentId_;
    QString authorName_;
    std::function<void(QString)> onSent_;
    std::optional<QString> replyToUserId_;
    std::optional<QString> replyToName_;
    MomentService* service_;
    bool emojiPanelOpen_ = false;
    bool sending_ = false;
    std::optional<QString> attachedImage_;
    QPlainTextEdit* input_ = nullptr;
    QPushButton* emoji_ = nullptr;
    QPushButton* picture_ = nullptr;
    QPushButton* send_ = nullptr;
    QLabel* thumb_ = nullptr;
    QPushButton* remove_ = nullptr;
    QWidget* emojiArea_ = nullptr;
    QWidget* panel_ = nullptr;
    QVariantAnimation* emojiAnim_ = nullptr;
};

}  // namespace zelvora::moments
