#!/bin/sh
# Makes the call ring (src/calls/assets/audio/响铃.mp3): two tones of 440 and
# 480 Hz together for 0.4 s, a pause of 0.2 s, the same again, then 2 s of
# silence (one loop of the ring), mono 22.05 kHz, 64 kb/s MP3. Run once; the
# result is committed.
set -e
out="$(dirname "$0")/../src/calls/assets/audio/响铃.mp3"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Tone bursts through GStreamer (audiotestsrc, audiomixer, lamemp3enc).
burst() {
  gst-launch-1.0 -q audiomixer name=m ! audio/x-raw,rate=22050,channels=1 ! \
    wavenc ! filesink location="$1" \
    audiotestsrc freq=440 volume=0.25 num-buffers=$2 samplesperbuffer=2205 wave=$3 ! m. \
    audiotestsrc freq=480 volume=0.25 num-buffers=$2 samplesperbuffer=2205 wave=$3 ! m.
}
burst "$tmp/tone.wav" 4 sine
burst "$tmp/gap.wav" 2 silence
burst "$tmp/rest.wav" 20 silence
gst-launch-1.0 -q concat name=c ! audioconvert ! audio/x-raw,rate=22050,channels=1 ! \
  lamemp3enc target=bitrate bitrate=64 cbr=true ! id3v2mux ! filesink location="$out" \
  filesrc location="$tmp/tone.wav" ! wavparse ! c. \
  filesrc location="$tmp/gap.wav" ! wavparse ! c. \
  filesrc location="$tmp/tone.wav" ! wavparse ! c. \
  filesrc location="$tmp/rest.wav" ! wavparse ! c.
echo "$out"
