#pragma once

#include <QVariantMap>
#include <QWidget>

class QLabel;

namespace zelvora::ui {
class ElidedLabel;
class GlyphButton;
class TypingDots;
}

namespace zelvora::chat {

using ui::GlyphButton;
class HeaderTitleArea;

// What the chat page hands the header on every change it shows.
struct HeaderInputs {
    bool multiSelectMode = false;
    int selectedCount = 0;
    bool isGroup = false;
    bool isOfficialAccount = false;
    bool isTyping = false;
    int memberCount = 0;
    QVariantMap conversation;
    // The page sits in the detail pane (or the window is wide): no back button.
    bool inDetailPane = false;
};

// The chat page's navigation bar: back button (not in the detail pane), the
// conversation's title with "输入中" and the typing dots under it, and the
// settings button; in multi-select a close button and the selection count.
// It keeps no state: the page decides what its signals do.
class ChatHeaderBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;

    explicit ChatHeaderBar(QWidget* parent = nullptr);

    void setInputs(const HeaderInputs& inputs);
    // Derives the text sizes from the screen and font scale of the moment.
    void applyFonts();
    [[nodiscard]] const HeaderInputs& inputs() const { return in_; }

    // What a user sees (for tests and the screen reader).
    [[nodiscard]] QString titleText() const;
    [[nodiscard]] bool typingShown() const;
    [[nodiscard]] bool backShown() const;
    [[nodiscard]] bool closeShown() const;
    [[nodiscard]] bool settingsShown() const;
    [[nodiscard]] QWidget* titleArea() const;
    [[nodiscard]] GlyphButton* backButton() const { return back_; }
    [[nodiscard]] GlyphButton* closeButton() const { return close_; }
    [[nodiscard]] GlyphButton* settingsButton() const { return settings_; }

Q_SIGNALS:
    void backRequested();
    void exitMultiSelectRequested();
    void titleTapped();
    void settingsRequested();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    HeaderInputs in_;
    GlyphButton* back_;
    GlyphButton* close_;
    GlyphButton* settings_;
    HeaderTitleArea* titleArea_;
    ui::ElidedLabel* title_;
    QWidget* typingRow_;
    QLabel* typingText_;
    ui::TypingDots* dots_;
};

}  // namespace zelvora::chat
