#pragma once

// The test camera's picture carries the wall-clock time it was made: a row of
// black and white blocks along its bottom edge (the milliseconds and a check
// byte), so that whoever receives a frame can tell how old it is; bench/rtc
// measures glass-to-glass latency this way.

#include <QImage>
#include <optional>

struct _GstPad;

namespace zelvora::rtc {

// Paints the current time into every raw video buffer leaving `pad`.
void addTimeStampProbe(_GstPad* pad);
// The time painted into a received frame; nullopt when it carries none.
[[nodiscard]] std::optional<qint64> readTimeStamp(const QImage& frame);

}  // namespace zelvora::rtc
