#pragma once

#include <QRegularExpression>
#include <QString>

namespace zelvora::messaging {

// The longest text the composer sends, in UTF-16 code units as typed.
inline constexpr int kMaxTextLength = 500;

// A link as the group link ban sees it: a web address with its scheme, a
// "www." word, or a word ending in one of five domain endings; any case.
// \b stays ASCII; white space is the message white space of the bubbles.
const QRegularExpression& linkPattern();

}  // namespace zelvora::messaging
