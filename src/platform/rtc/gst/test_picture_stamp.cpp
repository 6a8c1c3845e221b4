/*
 * Writes the current time into I420 video frames as a row of light and dark blocks, and reads it
 * back from a received image. A pad probe paints each buffer that passes, using the low 40 bits of
 * the millisecond clock and a check byte. The reader samples the middle of each block, verifies
 * the check byte and restores the high bits from its own clock. Both sides share the block
 * constants and stampWord(), so a change to either alters what is written and what is accepted.
 * Positions are fixed in pixels from the left and bottom edges, so the picture has to arrive at
 * its original size.
 */
#include "platform/rtc/gst/test_picture_stamp.h"

#include <gst/gst.h>
#include <gst/video/video.h>

#include <QDateTime>

namespace zelvora::rtc {
namespace {

constexpr int kStampTimeBits = 40;
constexpr int kStampCheckBits = 8;
// 48 blocks of 13 pixels make a row 624 pixels wide, which fits a 640-pixel picture.
constexpr int kStampBits = kStampTimeBits + kStampCheckBits;
constexpr int kStampBlockWidth = 13;
constexpr int kStampBlockHeight = 12;
constexpr guint8 kStampLumaOn = 235;
constexpr guint8 kStampLumaOff = 16;

// Bits 0-39 hold the time, bits 40-47 its five bytes XORed together with 0x5a. For 0x0102 the
// check is 0x5a ^ 0x02 ^ 0x01 = 0x59. The nonzero start makes an all-black row fail: its time 0
// would need the check 0x5a, not 0.
quint64 stampWord(qint64 ms) {
    const quint64 time = quint64(ms) & ((quint64(1) << kStampTimeBits) - 1);
    quint8 check = 0x5a;
    for (int i = 0; i < kStampTimeBits / 8; ++i) check ^= quint8(time >> (8 * i));
    return time | (quint64(check) << kStampTimeBits);
}

void fillStampPlane(GstVideoFrame* frame, int plane, int x, int y, int w, int h, guint8 value) {
    auto* data = static_cast<guint8*>(GST_VIDEO_FRAME_PLANE_DATA(frame, plane));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(frame, plane);
    for (int row = y; row < y + h; ++row) memset(data + row * stride + x, value, size_t(w));
}

// Runs on the thread that pushes the buffer. Buffers without caps, in another format or too small
// pass on unpainted.
GstPadProbeReturn paintStamp(GstPad* pad, GstPadProbeInfo* info, gpointer) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) return GST_PAD_PROBE_OK;
    GstVideoInfo video;
    const bool known = gst_video_info_from_caps(&video, caps);
    gst_caps_unref(caps);
    if (!known || GST_VIDEO_INFO_FORMAT(&video) != GST_VIDEO_FORMAT_I420 ||
        GST_VIDEO_INFO_WIDTH(&video) < kStampBits * kStampBlockWidth ||
        GST_VIDEO_INFO_HEIGHT(&video) < kStampBlockHeight)
        return GST_PAD_PROBE_OK;
    // This may replace a shared buffer with a copy and gives up the old reference, so the result
    // has to go back into the probe info before any return.
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &video, buffer, GST_MAP_WRITE)) return GST_PAD_PROBE_OK;
    const quint64 word = stampWord(QDateTime::currentMSecsSinceEpoch());
    const int top = GST_VIDEO_INFO_HEIGHT(&video) - kStampBlockHeight;
    for (int bit = 0; bit < kStampBits; ++bit) {
        // The lowest bit is leftmost; bit 47 starts at x = 611.
        const int x = bit * kStampBlockWidth;
        const bool on = (word >> bit) & 1;
        fillStampPlane(&frame, 0, x, top, kStampBlockWidth, kStampBlockHeight,
                       on ? kStampLumaOn : kStampLumaOff);
    }
    // Grey chroma under the whole row: only brightness carries the bits.
    fillStampPlane(&frame, 1, 0, top / 2, kStampBits * kStampBlockWidth / 2, kStampBlockHeight / 2,
                   128);
    fillStampPlane(&frame, 2, 0, top / 2, kStampBits * kStampBlockWidth / 2, kStampBlockHeight / 2,
                   128);
    gst_video_frame_unmap(&frame);
    return GST_PAD_PROBE_OK;
}

}  // namespace

void addTimeStampProbe(_GstPad* pad) {
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, paintStamp, nullptr, nullptr);
}

std::optional<qint64> readTimeStamp(const QImage& frame) {
    if (frame.width() < kStampBits * kStampBlockWidth || frame.height() < kStampBlockHeight)
        return std::nullopt;
    // Samples the centre of each block, away from edges that compression blurs: for a 360-line
    // picture y is 354, and bit 0 is read at x = 6.
    const int y = frame.height() - kStampBlockHeight / 2;
    quint64 word = 0;
    for (int bit = 0; bit < kStampBits; ++bit) {
        const int x = bit * kStampBlockWidth + kStampBlockWidth / 2;
        if (qGray(frame.pixel(x, y)) > 128) word |= quint64(1) << bit;
    }
    const qint64 time = qint64(word & ((quint64(1) << kStampTimeBits) - 1));
    // Rebuilding the word from its time bits recomputes the check byte; a picture without a stamp
    // normally fails here.
    if (stampWord(time) != word) return std::nullopt;
    // Put the 40 bits back into the present epoch.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 span = qint64(1) << kStampTimeBits;
    // 2^40 ms is about 34.8 years, so the high bits come from the local clock. A stamp made 5 ms
    // before a wrap and read 10 ms after it lands almost a full span ahead, and the next line
    // takes that span off again.
    qint64 full = (now & ~(span - 1)) | time;
    if (full > now + span / 2) full -= span;
    return full;
}

}  // namespace zelvora::rtc
