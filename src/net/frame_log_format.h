#pragma once

#include <QJsonObject>
#include <QString>

namespace zelvora {

// Debug text of a frame: secrets masked at any depth, two-space indented,
// cut to 1000 characters with a note of the full length.
QString formatFrameForLog(const QJsonObject& frame);

}  // namespace zelvora
