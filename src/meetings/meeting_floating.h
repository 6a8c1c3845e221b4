#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace zelvora {

class NavigatorKey;

// Controller of the floating meeting window; opens it through the root
// navigator's key that start-up hands over.
class MeetingFloating : public QObject {
    Q_OBJECT
public:
    MeetingFloating() = default;
    static MeetingFloating& instance();

    void setNavigatorKey(NavigatorKey& key) { key_ = &key; }
    NavigatorKey* navigatorKey() const { return key_; }

    // Shows the running meeting: restores it when minimised, else pushes the
    // meeting page once (through the opener the meeting page installs).
    void open();
    using PageOpener = std::function<void()>;
    void setPageOpener(PageOpener opener) { opener_ = std::move(opener); }
    // Closes the page into the floating window (the page and the window
    // install how they show).
    void minimize();
    // Removes the floating window when one is shown.
    void hide();
    // Back from the floating window into the meeting page.
    void restore();
    // The floating window's hang-up: the whole leave of the meeting.
    void close();
    // Pushes the meeting page on the root navigator, once.
    void openPage();
    // Removes the meeting page's route; the meeting goes on.
    void closePage();
    void showFloatingWindow();
    [[nodiscard]] bool pageOpen() const { return pageOpen_; }
    [[nodiscard]] QWidget* floatingWindow() const { return window_; }
    void setMinimizer(std::function<void()> minimizer) { minimizer_ = std::move(minimizer); }
    void setHider(std::function<void()> hider) { hider_ = std::move(hider); }

Q_SIGNALS:
    void openRequested();
    void minimizeRequested();
    void hideRequested();

private:
    NavigatorKey* key_ = nullptr;
    PageOpener opener_;
    std::function<void()> minimizer_;
    std::function<void()> hider_;
    bool pageOpen_ = false;
    QPointer<QWidget> page_;
    QPointer<QWidget> window_;
};

}  // namespace zelvora
