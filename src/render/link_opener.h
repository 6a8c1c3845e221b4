#pragma once

#include <QString>

class QWidget;

namespace zelvora::render {

// Whether a tapped link target may leave the app: absolute http, https and
// mailto addresses only. Other schemes (file:, smb:, javascript:, custom
// handlers) would hand local resources or programs to a peer's text.
[[nodiscard]] bool isOpenableLink(const QString& target);

// Opens a tapped link: pushes the external-link page (title "") with the
// address on the navigator nearest `context`; a mailto link goes straight to
// the mail client (a toast says so when none takes it). Refused targets do
// nothing. Returns whether it was opened.
bool openLink(QWidget* context, const QString& target);

}  // namespace zelvora::render
