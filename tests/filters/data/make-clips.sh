#!/usr/bin/env bash
# Makes the clips of the stream-control filter tests with ffmpeg: for MKV and
# TS, a clean video-only clip and the same with one dropped frame (the MP4
# clips are the graph layer's own, in tests/dshow/data). The video starts at
# 0, as no other stream starts before it; TS uses 25 frames a second, a rate
# MPEG-2 video codes without an extension. The clips are committed: CI has
# no ffmpeg.
set -euo pipefail
cd "$(dirname "$0")"

common=(-y -hide_banner -loglevel error)
# Frame 10 is missing: its neighbours keep their time stamps, so the stream has a gap.
drop=(-vf "select='not(eq(n\,10))'" -fps_mode passthrough)

mkv=(-f lavfi -i "testsrc=size=64x48:rate=10:duration=2" -c:v libx264 -preset ultrafast -pix_fmt yuv420p)
ffmpeg "${common[@]}" "${mkv[@]}" clean.mkv
ffmpeg "${common[@]}" "${mkv[@]}" "${drop[@]}" dropped-frame.mkv

ts=(-f lavfi -i "testsrc=size=64x48:rate=25:duration=1" -c:v mpeg2video -b:v 100k)
ffmpeg "${common[@]}" "${ts[@]}" clean.ts
ffmpeg "${common[@]}" "${ts[@]}" "${drop[@]}" dropped-frame.ts
