/*
 * Provides the helpers the room engine builds its pipelines and messages with. gstReady()
 * initialises GStreamer, makeBin() turns launch text into a bin with ghost pads, and
 * quoteForLaunch() prepares values for that text. imageFromSample() copies decoded frames out, and
 * displayText() and parseDisplay() write and read a participant's state as JSON.
 */
#include "platform/rtc/gst/gst_room_common.h"

#include <gst/video/video.h>

#include <QElapsedTimer>
#include <QJsonDocument>

#include "platform/log.h"

namespace zelvora::rtc::gstroom {

// Milliseconds since the first call, on Qt's elapsed timer and not the wall-clock date, so the
// values are good for measuring intervals.
qint64 rtcNowMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

QString displayText(const QString& userId, bool video, bool audio, bool screen) {
    const QJsonObject o{
        {"u", userId}, {"v", video ? 1 : 0}, {"a", audio ? 1 : 0}, {"s", screen ? 1 : 0}};
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// A value that is not a string, or not a JSON object, gives an empty object.
QJsonObject parseDisplay(const QJsonValue& v) {
    return QJsonDocument::fromJson(v.toString().toUtf8()).object();
}

// The static runs the initialisation once; a failure is remembered and not retried.
bool gstReady() {
    static const bool ok = [] {
        GError* error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            logLine(kEngineTag, QStringLiteral("GStreamer could not start: ") +
                                    QString::fromUtf8(error ? error->message : "unknown"));
            if (error) g_error_free(error);
            return false;
        }
        return true;
    }();
    return ok;
}

// Returns null and fills error on failure; otherwise the caller owns the bin until it is added to
// a pipeline.
GstElement* makeBin(const QString& description, QString* error, const char* srcName,
                    const char* sinkName) {
    GError* err = nullptr;
    GstElement* bin = gst_parse_bin_from_description(description.toUtf8().constData(), FALSE, &err);
    if (err) {
        if (error) *error = QString::fromUtf8(err->message);
        g_error_free(err);
        if (bin) gst_object_unref(bin);
        return nullptr;
    }
    auto ghost = [bin](const char* element, const char* padName) {
        GstElement* e = gst_bin_get_by_name(GST_BIN(bin), element);
        if (!e) return false;
        GstPad* pad = gst_element_get_static_pad(e, padName);
        gst_element_add_pad(bin, gst_ghost_pad_new(padName, pad));
        gst_object_unref(pad);
        gst_object_unref(e);
        return true;
    };
    if ((srcName && !ghost(srcName, "src")) || (sinkName && !ghost(sinkName, "sink"))) {
        if (error) *error = QStringLiteral("no end element in the description");
        gst_object_unref(bin);
        return nullptr;
    }
    return bin;
}

QImage imageFromSample(GstSample* sample) {
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstVideoInfo info;
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps)) return {};
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return {};
    QImage image(map.data, GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
                 GST_VIDEO_INFO_PLANE_STRIDE(&info, 0), QImage::Format_RGB32);
    // The first image only borrows the mapped buffer, so a deep copy is needed before the unmap.
    QImage copy = image.copy();
    gst_buffer_unmap(buffer, &map);
    return copy;
}

QString quoteForLaunch(const QString& text) {
    QString t = text;
    // Backslashes are doubled first; the other order would double those added for quotes. a"b
    // becomes "a\"b".
    t.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

void freeCallbackData(gpointer data, GClosure*) {
    delete static_cast<CallbackData*>(data);
}

}  // namespace zelvora::rtc::gstroom
