#pragma once

#include <QPointer>
#include <Qt>

class QWidget;

namespace zelvora::ui {

// Marks `widget` as the control the keyboard lands on when the focus moves
// into the pane that holds it (the pane's main list, say).
void setPaneFocusTarget(QWidget* widget);

// The control marked in `pane` (shown or not), or nullptr.
[[nodiscard]] QWidget* paneFocusTarget(QWidget* pane);

// Moves the keyboard focus into `pane`: to its marked control when one
// shows, else to the first control Tab reaches inside it. False when the
// pane has no control that takes the focus.
bool focusPane(QWidget* pane, Qt::FocusReason reason = Qt::ShortcutFocusReason);

// A page just opened or shown by the page stacks: when the user works with
// the keyboard and the focus is not in the page yet, it moves there (to the
// page's marked or first control, else the page itself), so the next Tab
// goes on inside the page instead of behind it.
void focusShownPage(QWidget* page);

// The page stacks call these around a page's life: the control that has the
// focus when `page` opens is the one it gives the focus back to when it
// closes, so a keyboard user goes on where they were instead of at the
// window's first control.
void rememberPageOpener(QWidget* page);
// The control that had the focus when `page` opened (nullptr when gone).
[[nodiscard]] QWidget* pageOpener(QWidget* page);
// Before `page` leaves: its opener when the focus is in the page (or
// nowhere), else nullptr (the user has moved on elsewhere).
[[nodiscard]] QPointer<QWidget> focusReturnFor(QWidget* page);
// After the page left: the focus goes back to `opener` when it still shows
// and takes the focus.
void returnFocus(const QPointer<QWidget>& opener);

}  // namespace zelvora::ui
