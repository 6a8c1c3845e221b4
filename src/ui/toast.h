#pragma once

#include <QString>

#include "ui/enums.h"

class QWidget;

namespace zelvora {

constexpr int kToastDurationMs = 2000;
// A warning the user must have time to read.
constexpr int kLongToastDurationMs = 8000;

// Shows a short message pill on the root overlay; at most one exists, a new
// one removes the previous at once. It stays 2 s, or until flicked up.
void showToast(QWidget* context, const QString& message,
               ui::AppToastType kind = ui::AppToastType::info);
// The same, shown for `durationMs`.
void showToast(QWidget* context, const QString& message, ui::AppToastType kind, int durationMs);
// Removes the current toast at once; harmless when none is shown.
void dismissToast();
// The toast now shown (for tests and hosts), or nullptr.
[[nodiscard]] QWidget* currentToast();

}  // namespace zelvora
