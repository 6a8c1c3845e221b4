#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <tl/expected.hpp>

namespace zelvora::moments {

// Pictures go out re-encoded at this JPEG quality: smaller uploads and no
// metadata of the original (such as the place a photo was taken).
inline constexpr int kPickQuality = 80;

// Up to `limit` pictures from the platform picker, re-encoded at
// kPickQuality; empty when the user cancelled. The publish and feedback
// pages pick through it.
[[nodiscard]] QCoro::Task<tl::expected<QStringList, QString>> pickImages(int limit);

}  // namespace zelvora::moments
