#pragma once

#include <QString>

class QWidget;

namespace zelvora::ui {

// Reports that the page link `link` was used but nothing installed it (see
// reportMissingLink) and, where the program goes on, tells the user with an
// error toast over `context` (the active window when null) that the page
// cannot open. The caller opens nothing.
void missingPageLink(const QString& link, QWidget* context = nullptr);

}  // namespace zelvora::ui
