#pragma once

#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>
#include <optional>

#include "messaging/chat_member.h"
#include "render/emoji_sticker_panel.h"
#include "store/records/message.h"

class QLabel;

namespace zelvora::ui {
class GlyphButton;
}
namespace zelvora::chat {

class ComposerInput;
using ui::GlyphButton;
class MentionPickerPanel;
class ReplyPreview;
class ResizeStrip;

// What the chat page shows in the composer; rebuilt from the page and the
// message state on every change.
struct ComposerInputs {
    int textLength = 0;
    bool emojiPanelOpen = false;
    bool showMentionPicker = false;
    QString mentionQuery;
    messaging::MemberCache members;
    QStringList memberOrder;
    QString myUserId;
    std::optional<store::Message> replyTarget;
    bool isGroup = false;
    bool isOfficialAccount = false;
    QVariantMap conversation;
};

// The composer: mention picker, reply preview, resize strip, toolbar, the
// page's input, the length counter near the cap, and the emoji and sticker
// panel while open. There is no send button: Enter sends. Its own state is
// only the input's height.
class ChatComposer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kInitialInputHeight = 120;
    static constexpr int kMinInputHeight = 80;
    static constexpr int kMaxInputHeight = 400;
    static constexpr int kPanelHeight = 280;

    // Takes `input` (the page's) into its input box.
    ChatComposer(ComposerInput* input, render::EmojiStickerPanel::FavouritesLoader stickers,
                 QWidget* parent = nullptr);

    void setInputs(const ComposerInputs& inputs);
    // Derives the text sizes from the screen and font scale of the moment.
    void applyFonts();
    [[nodiscard]] const ComposerInputs& inputs() const { return in_; }

    [[nodiscard]] double inputHeight() const { return inputHeight_; }
    // A drag step of the resize strip (positive: down).
    void dragStrip(double dy);
    // Back to the height of a new composer (it returns after a replacement).
    void resetInputHeight();

    [[nodiscard]] ComposerInput* input() const { return input_; }
    [[nodiscard]] MentionPickerPanel* picker() const { return picker_; }
    [[nodiscard]] ReplyPreview* replyPreview() const { return reply_; }
    [[nodiscard]] ResizeStrip* strip() const { return strip_; }
    [[nodiscard]] QLabel* counter() const { return counter_; }
    [[nodiscard]] render::EmojiStickerPanel* emojiPanel() const { return panel_; }
    [[nodiscard]] QList<GlyphButton*> toolbarButtons() const;
    [[nodiscard]] GlyphButton* emojiButton() const { return emoji_; }
    [[nodiscard]] GlyphButton* callButton() const { return call_; }

Q_SIGNALS:
    void sendRequested();
    void toggleEmojiPanel();
    void cancelReply();
    void mentionPicked(const QString& userId, const QString& displayName);
    void emojiSelected(const QString& emoji);
    void stickerSelected(const QVariantMap& sticker);
    void pickMedia();
    void pickFile();
    void startCall(int callType);
    void inputTapped();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    bool filterKey(QKeyEvent* e);
    void applyInputHeight();

    ComposerInputs in_;
    double inputHeight_ = kInitialInputHeight;
    ComposerInput* input_;
    render::EmojiStickerPanel::FavouritesLoader stickers_;
    MentionPickerPanel* picker_;
    ReplyPreview* reply_;
    ResizeStrip* strip_;
    GlyphButton* emoji_;
    GlyphButton* file_;
    GlyphButton* media_;
    GlyphButton* call_;
    QWidget* inputBox_;
    QLabel* counter_;
    QWidget* panelBox_;
    QPointer<render::EmojiStickerPanel> panel_;
};

}  // namespace zelvora::chat
