#pragma once

#include <QRegularExpression>
#include <QString>

namespace zelvora {

// An opening or closing HTML tag anywhere in a text (case-sensitive): the
// composer refuses texts that hold one, and stripHtmlTags removes them.
[[nodiscard]] const QRegularExpression& htmlTagPattern();

// The text with every HTML-like tag removed and nothing else changed.
[[nodiscard]] QString stripHtmlTags(const QString& text);

}  // namespace zelvora
