#!/bin/sh
# Makes the encoder-written files of the Movrex report tests: each has a known
# duration, time scales, tracks, sample descriptions and creation date, and
# its expected report lines are in ../golden/<file>.txt.
# Run from this folder: sh make-golden-fixtures.sh
set -eu

FF="ffmpeg -hide_banner -loglevel error -y -bitexact"
VIDEO="-f lavfi -i testsrc=size=64x48:rate=25"
H264="-c:v libx264 -preset ultrafast -g 5 -pix_fmt yuv420p -flags +bitexact"
DATE="-metadata creation_time=2024-03-01T12:34:56Z"

# MP4, media data first and the movie at the end, as a recorder writes it:
# 0.4 s of 64x48 video at 25 fps and 22.05 kHz mono AAC.
$FF $VIDEO -f lavfi -i sine=frequency=1000:sample_rate=22050 -frames:v 10 -t 0.4 $H264 \
  -c:a aac -b:a 24k -ac 1 $DATE golden-mdat-first.mp4

# QuickTime movie with a timecode track starting at 01:00:00:00 at 25 fps,
# 48 kHz stereo 16-bit PCM and 0.2 s of video.
$FF $VIDEO -f lavfi -i sine=frequency=1000:sample_rate=48000 -frames:v 5 -t 0.2 $H264 \
  -c:a pcm_s16le -ac 2 -timecode 01:00:00:00 $DATE golden-timecode.mov

# MP4 with the movie in front (faststart), video only, 30 fps, 1 s.
$FF -f lavfi -i testsrc=size=64x48:rate=30 -frames:v 30 $H264 -movflags +faststart $DATE golden-faststart.mp4
