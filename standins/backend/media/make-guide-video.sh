#!/usr/bin/env bash
# Draws the stand-in's onboarding guide video (guide_video.mp4 beside this script): two seconds of a moving test
# picture, 320×184 at 10 frames a second, MPEG-4 video in an MP4 file without sound. Needs gstreamer1.0-tools,
# gstreamer1.0-plugins-good (MP4 muxer) and gstreamer1.0-libav (encoder).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
gst-launch-1.0 -q videotestsrc pattern=ball num-buffers=20 \
  ! video/x-raw,width=320,height=184,framerate=10/1 \
  ! videoconvert ! avenc_mpeg4 bitrate=200000 ! mp4mux ! filesink location="$here/guide_video.mp4"
