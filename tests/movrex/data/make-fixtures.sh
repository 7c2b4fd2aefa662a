#!/bin/sh
# Makes the small encoder-written QuickTime/MP4 files the atom tests read.
# Each is a fraction of a second of a 64x48 test picture and/or a tone, so the
# files stay a few kilobytes; they are committed because CI has no ffmpeg.
# Run from this folder: sh make-fixtures.sh
set -eu

FF="ffmpeg -hide_banner -loglevel error -y -bitexact"
VIDEO="-f lavfi -i testsrc=size=64x48:rate=25"
AUDIO="-f lavfi -i sine=frequency=1000:sample_rate=48000"
H264="-c:v libx264 -preset ultrafast -g 2 -pix_fmt yuv420p -flags +bitexact"

# QuickTime movie with a timecode track starting at 01:00:00:00, 25 fps.
$FF $VIDEO -frames:v 3 $H264 -timecode 01:00:00:00 timecode.mov

# MP4 with the movie box in front of the media data, video and AAC audio.
$FF $VIDEO $AUDIO -frames:v 3 -t 0.12 $H264 -c:a aac -b:a 32k -movflags +faststart faststart.mp4

# Fragmented MP4: moov with mvex, one moof per key frame, mfra at the end.
$FF $VIDEO -frames:v 4 $H264 -movflags +frag_keyframe+default_base_moof fragmented.mp4

# MP4 with RTP hint tracks.
$FF $VIDEO $AUDIO -frames:v 3 -t 0.12 $H264 -c:a aac -b:a 32k -movflags +rtphint hinted.mp4

# Common-encryption (AES-CTR) MP4: encv sample entry with sinf/frma/schm.
$FF $VIDEO -frames:v 2 $H264 -encryption_scheme cenc-aes-ctr \
  -encryption_key 00112233445566778899aabbccddeeff \
  -encryption_kid 0123456789abcdef0123456789abcdef encrypted.mp4

# Uncompressed 10-bit 4:2:2 QuickTime movie.
$FF $VIDEO -frames:v 1 -c:v v210 v210.mov

# 96 kHz 24-bit PCM QuickTime movie (a version-2 sound description).
$FF -f lavfi -i sine=frequency=1000:sample_rate=96000 -t 0.01 -c:a pcm_s24le lpcm96k.mov

# Smooth-streaming file: version-1 mvhd, tkhd and mdhd (64-bit times).
$FF $VIDEO -frames:v 2 $H264 -f ismv smooth.ismv
