#pragma once

// The few parts of GStreamer's WebRTC library the engine uses, declared here
// so that the build needs only the runtime library (libgstwebrtc-1.0.so.0)
// and not its development package. They match GStreamer 1.22's ABI.

#include <glib-object.h>
#include <gst/sdp/sdp.h>

extern "C" {

typedef enum {
    GST_WEBRTC_SDP_TYPE_OFFER = 1,
    GST_WEBRTC_SDP_TYPE_PRANSWER,
    GST_WEBRTC_SDP_TYPE_ANSWER,
    GST_WEBRTC_SDP_TYPE_ROLLBACK
} GstWebRTCSDPType;

// GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_*
enum { ZELVORA_WEBRTC_DIRECTION_SENDONLY = 2, ZELVORA_WEBRTC_DIRECTION_RECVONLY = 3 };

typedef struct _GstWebRTCSessionDescription {
    GstWebRTCSDPType type;
    GstSDPMessage* sdp;
} GstWebRTCSessionDescription;

GType gst_webrtc_session_description_get_type(void);
GstWebRTCSessionDescription* gst_webrtc_session_description_new(GstWebRTCSDPType type,
                                                                GstSDPMessage* sdp);
GstWebRTCSessionDescription* gst_webrtc_session_description_copy(
    const GstWebRTCSessionDescription* src);
void gst_webrtc_session_description_free(GstWebRTCSessionDescription* desc);
}
