#pragma once

#include <QAbstractButton>
#include <QJsonObject>
#include <QString>

class QDialog;
class QScrollArea;
class QVBoxLayout;

namespace zelvora::sync {
class SyncService;
}

namespace zelvora::contacts {

// The signed-in user's id from the socket's current-user map ("id", else
// "userId"; empty until the server told it).
[[nodiscard]] QString signedInUserId(const sync::SyncService* sync);
// A JSON value as text: strings as they are, numbers in decimal, else empty.
[[nodiscard]] QString jsonText(const QJsonValue& value);

// Closes a user page where it was opened: the detail pane's top page, the
// navigator's route on a narrow window, or, for a page pushed above the home
// layout on a wide window (a QR code, a link), its own route.
void closeUserPage(QWidget* page);
// Opens the chat of `conversation` from a user page: into the detail pane
// (or a route on a narrow window); from a page pushed above the home layout,
// every route above the home layout leaves and the chat opens in its detail
// pane (without a home layout, the page leaves and the chat is pushed).
void openChatFromUserPage(QWidget* page, const QJsonObject& conversation);

// A pane with a busy indicator in its centre.
[[nodiscard]] QWidget* centredBusyPane(QWidget* parent);
// The scrolling body of a user page: a frameless scroll area without a
// horizontal bar around a column without margins, given back in `column`.
[[nodiscard]] QScrollArea* userPageScroll(QWidget* parent, QVBoxLayout*& column);

// Gives a dialog of the user pages its width and centres it over its
// window (also where no window manager places it).
void centreOverWindow(QDialog* dialog);

// The round (or square) dark translucent button over a user page's cover;
// Enter acts like Space.
class OverlayIconButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { back, more };
    OverlayIconButton(Kind kind, bool round, const QString& label, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    Kind kind_;
    bool round_;
};

}  // namespace zelvora::contacts
