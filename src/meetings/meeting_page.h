#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "ui/accessibility.h"

class QLabel;
class QHBoxLayout;

namespace zelvora::meetings {

class MeetingState;
class MeetingTRTC;
class MeetingSession;
class MeetingVideoGrid;

// What the header's network indicator shows for a room network level.
struct MeetingNetworkRow {
    QString label;
    int bars = 0;
    QColor color;
};
[[nodiscard]] MeetingNetworkRow meetingNetworkRow(int level);

// A round bottom-bar button with its label below; the label takes taps too.
// Assistive technology presses (or toggles) it exactly as a click does.
class MeetingBarButton : public QAbstractButton, public ui::AccessibleControl {
    Q_OBJECT
public:
    MeetingBarButton(const QString& icon, const QString& label, QWidget* parent = nullptr);
    void setIcon(const QString& icon);
    void setActive(bool active);
    [[nodiscard]] bool isActive() const { return active_; }
    void setFill(std::optional<QColor> fill) { fill_ = fill, update(); }
    void setIconColor(std::optional<QColor> color) { iconColor_ = color, update(); }
    // A count in a red dot over the circle (unread chat); 0 shows none.
    void setBadge(int count);
    [[nodiscard]] int badge() const { return badge_; }
    [[nodiscard]] QSize sizeHint() const override { return {64, 72}; }

    [[nodiscard]] QAccessible::Role accessibleRole() const override;
    void addAccessibleState(QAccessible::State& state) const override;
    [[nodiscard]] QStringList accessibleActionNames() const override;
    void doAccessibleAction(const QString& name) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // The checked state mirrors `active` for screen readers; a press never
    // flips it by itself.
    void nextCheckState() override {}

private:
    QString icon_;
    bool active_ = false;
    int badge_ = 0;
    std::optional<QColor> fill_;
    std::optional<QColor> iconColor_;
};

// One entry of the "更多" sheet: a round translucent badge with the icon and
// the label centred below; the whole column takes taps.
class MeetingSheetButton : public QAbstractButton, public ui::AccessibleControl {
    Q_OBJECT
public:
    MeetingSheetButton(const QString& icon, const QString& label, QWidget* parent = nullptr);
    static constexpr int kWidth = 76;
    static constexpr int kHeight = 84;
    [[nodiscard]] QSize sizeHint() const override { return {kWidth, kHeight}; }
    void setBadge(int count);
    [[nodiscard]] int badge() const { return badge_; }

    [[nodiscard]] QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    [[nodiscard]] QStringList accessibleActionNames() const override;
    void doAccessibleAction(const QString& name) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString icon_;
    int badge_ = 0;
};

struct MeetingSheetItem {
    QString icon;
    QString label;
    std::function<void()> action;
};

// The "更多" sheet's card: a drag handle over a wrapping grid of sheet
// buttons. A button closes the sheet first, then runs its action; the arrow
// keys move between the buttons.
class MeetingMoreSheet : public QWidget {
    Q_OBJECT
public:
    explicit MeetingMoreSheet(QList<MeetingSheetItem> items, QWidget* parent = nullptr);
    [[nodiscard]] QList<MeetingSheetButton*> buttons() const { return buttons_; }
    [[nodiscard]] int columns() const;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    [[nodiscard]] QRect cardRect() const;
    [[nodiscard]] int columnsFor(int width) const;
    void placeButtons();

    QList<MeetingSheetItem> items_;
    QList<MeetingSheetButton*> buttons_;
};

// The meeting room: a header with the meeting's title, code, online count,
// network indicator and duration; the stage; the bottom bar. The room and
// every road out belong to the meeting session; the page holds its own
// microphone and camera switches.
class MeetingPage : public QWidget {
    Q_OBJECT
public:
    explicit MeetingPage(QWidget* parent = nullptr);
    MeetingPage(MeetingState& state, MeetingTRTC& room, MeetingSession& session,
                QWidget* parent = nullptr);

    [[nodiscard]] bool micOn() const { return micOn_; }
    [[nodiscard]] bool cameraOn() const { return cameraOn_; }
    [[nodiscard]] bool isEmpty() const { return content_ == nullptr; }

    // For the tests and the floating window.
    [[nodiscard]] QLabel* titleLabel() const { return title_; }
    [[nodiscard]] QLabel* subLine() const { return sub_; }
    [[nodiscard]] QLabel* durationChip() const { return duration_; }
    [[nodiscard]] QAbstractButton* networkButton() const { return network_; }
    [[nodiscard]] QAbstractButton* minimizeButton() const { return minimize_; }
    [[nodiscard]] MeetingBarButton* barButton(const QString& label) const;
    [[nodiscard]] MeetingVideoGrid* grid() const { return grid_; }
    [[nodiscard]] QLabel* waitingLabel() const { return waiting_; }

    // In-room features. Each group is defined in the file named beside it.
    void openMoreSheet();          // meeting_page.cpp
    void openParticipantsPanel();  // meeting_page_people.cpp
    void openDevicePicker();       // meeting_page.cpp
    void shareMeeting();           // meeting_page_people.cpp
    void openChatPanel();          // meeting_page_chat.cpp
    void openEmojiPanel();         // meeting_page_chat.cpp
    void toggleScreenShare();      // meeting_page_media.cpp
    void openBeautyPanel();        // meeting_page_media.cpp
    void openLinkMicSheet();       // meeting_page_link_mic.cpp

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    QWidget* buildHeader();
    QWidget* buildStage(bool liveAudience);
    QWidget* buildBottomBar(bool liveAudience);
    void refreshSubLine();
    void refreshNetwork();
    void refreshDuration();
    void refreshMic();
    void refreshCamera();
    void refreshShare();
    // Tab goes header, tiles, bottom bar, as they are seen.
    void orderFocusChain();
    // Pieces the features lay over the page once it is built.
    void addChatFeatures(QWidget* stage);          // meeting_page_chat.cpp
    void addMediaFeatures(QWidget* stage);         // meeting_page_media.cpp
    void addLinkMicFeatures(QHBoxLayout* header);  // meeting_page_link_mic.cpp
    void addHandFeatures(QWidget* stage);          // meeting_page_hands.cpp
    // The unread chat count on the bar's way to the chat.
    void addChatBadge();  // meeting_page_chat.cpp

    MeetingState& state_;
    MeetingTRTC& room_;
    MeetingSession& session_;
    bool micOn_ = true;
    bool cameraOn_ = true;
    bool started_ = false;
    QWidget* content_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* sub_ = nullptr;
    QLabel* duration_ = nullptr;
    QAbstractButton* network_ = nullptr;
    QAbstractButton* minimize_ = nullptr;
    MeetingVideoGrid* grid_ = nullptr;
    QLabel* waiting_ = nullptr;
    QList<MeetingBarButton*> bar_;
};

}  // namespace zelvora::meetings
