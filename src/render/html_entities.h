#pragma once

#include <QString>
#include <QStringView>

namespace zelvora::render {

// The text of a character reference ("&amp;", "&#39;", "&#x1F600;"); the
// reference unchanged when it names nothing known.
[[nodiscard]] QString decodeEntity(QStringView entity);

}  // namespace zelvora::render
