#!/usr/bin/env bash
# Makes the small test clips of the graph-layer tests with ffmpeg and writes
# ClipTable.inc: each clip's container duration and video frame count as
# ffprobe reports them. The clips are committed: CI has no ffmpeg.
set -euo pipefail
cd "$(dirname "$0")"

size=64x48
rate=10
common=(-y -hide_banner -loglevel error)
video=(-f lavfi -i "testsrc=size=${size}:rate=${rate}:duration=2")
audio=(-f lavfi -i "sine=frequency=440:sample_rate=8000:duration=2")

ffmpeg "${common[@]}" "${video[@]}" "${audio[@]}" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 16k mp4-h264-aac.mp4
ffmpeg "${common[@]}" "${video[@]}" "${audio[@]}" -c:v mpeg2video -b:v 100k -c:a mp2 -ar 16000 -b:a 32k ts-mpeg2-mp2.ts
ffmpeg "${common[@]}" "${video[@]}" "${audio[@]}" -c:v mjpeg -q:v 10 -pix_fmt yuvj420p -c:a pcm_s16le avi-mjpeg-pcm.avi
ffmpeg "${common[@]}" "${video[@]}" "${audio[@]}" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a ac3 -b:a 64k mkv-h264-ac3.mkv
ffmpeg "${common[@]}" -f lavfi -i "testsrc=size=${size}:rate=25:duration=2" "${audio[@]}" -c:v mpeg2video -b:v 100k -ar 48000 -c:a pcm_s16le mxf-mpeg2-pcm.mxf
ffmpeg "${common[@]}" "${audio[@]}" -c:a pcm_s16le wav-pcm.wav
ffmpeg "${common[@]}" "${video[@]}" "${audio[@]}" -c:v mpeg2video -b:v 100k -c:a mp2 -ar 16000 -b:a 32k -f vob ps-mpeg2-mp2.mpg
# DV has a fixed frame size (720x576 at 25 frames a second): keep it short.
ffmpeg "${common[@]}" -f lavfi -i "testsrc=size=720x576:rate=25:duration=0.12" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=0.12" -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ar 48000 -ac 2 -f dv dv-pal.dv
# One second of test picture, then one black second.
ffmpeg "${common[@]}" -f lavfi -i "testsrc=size=${size}:rate=${rate}:duration=1" \
  -f lavfi -i "color=black:size=${size}:rate=${rate}:duration=1" \
  -filter_complex "[0:v][1:v]concat=n=2:v=1[v]" -map "[v]" -c:v libx264 -preset ultrafast -pix_fmt yuv420p black-second.mp4
# The picture stands still for the second second.
ffmpeg "${common[@]}" "${video[@]}" -vf "trim=end_frame=10,tpad=stop_mode=clone:stop=10" \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p frozen-second.mp4
# Frame 10 is missing: its neighbours keep their time stamps, so the stream has a gap.
ffmpeg "${common[@]}" "${video[@]}" -vf "select='not(eq(n\,10))'" -fps_mode passthrough \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p dropped-frame.mp4

# One second of each codec the installed decoders play beyond the stock ones.
short=(-f lavfi -i "testsrc=size=${size}:rate=${rate}:duration=1")
short_audio=(-f lavfi -i "sine=frequency=440:sample_rate=8000:duration=1")
ffmpeg "${common[@]}" "${short[@]}" -f lavfi -i "sine=frequency=440:sample_rate=16000:duration=1" \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a libmp3lame -b:a 16k mp4-h264-mp3.mp4
ffmpeg "${common[@]}" "${short[@]}" -f lavfi -i "sine=frequency=440:sample_rate=16000:duration=1" \
  -c:v mpeg4 -q:v 10 -c:a libmp3lame -b:a 16k avi-mpeg4-mp3.avi
# HEVC pictures are made of 64x64 blocks.
for container in mkv mp4; do
  ffmpeg "${common[@]}" -f lavfi -i "testsrc=size=64x64:rate=${rate}:duration=1" "${short_audio[@]}" \
    -c:v libx265 -preset ultrafast -x265-params log-level=error -pix_fmt yuv420p -tag:v hvc1 -c:a aac -b:a 16k \
    "${container}-hevc-aac.${container}"
done
ffmpeg "${common[@]}" "${short[@]}" "${short_audio[@]}" -c:v libvpx -b:v 100k -c:a libvorbis mkv-vp8-vorbis.mkv
ffmpeg "${common[@]}" "${short[@]}" "${short_audio[@]}" -c:v libvpx-vp9 -b:v 100k -c:a libopus -b:a 16k webm-vp9-opus.webm
ffmpeg "${common[@]}" "${short[@]}" -c:v libaom-av1 -cpu-used 8 -b:v 100k mkv-av1.mkv
ffmpeg "${common[@]}" "${short[@]}" "${short_audio[@]}" -c:v prores_ks -profile:v 0 -c:a pcm_s24le mov-prores-pcm24.mov
# DNxHR needs at least 256x120 pictures: keep it short.
ffmpeg "${common[@]}" -f lavfi -i "testsrc=size=256x120:rate=25:duration=0.2" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=0.2" -c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p \
  -c:a pcm_s16le mxf-dnxhr-pcm.mxf
ffmpeg "${common[@]}" "${short[@]}" "${short_audio[@]}" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a flac \
  mkv-h264-flac.mkv
ffmpeg "${common[@]}" "${short_audio[@]}" -c:a pcm_s24le wav-pcm24.wav

# Containers the validator does not recognise itself: GStreamer's type finding names them.
ffmpeg "${common[@]}" "${short[@]}" "${short_audio[@]}" -c:v libtheora -q:v 5 -c:a libvorbis ogg-theora-vorbis.ogg
ffmpeg "${common[@]}" "${short[@]}" -f lavfi -i "sine=frequency=440:sample_rate=11025:duration=1" \
  -c:v flv1 -q:v 10 -c:a libmp3lame -b:a 16k flv-flv1-mp3.flv
# The 33-bit 90 kHz clock of the transport stream wraps one second into the clip.
ffmpeg "${common[@]}" "${video[@]}" "${audio[@]}" -c:v mpeg2video -b:v 100k -c:a mp2 -ar 16000 -b:a 32k \
  -output_ts_offset 95441.3 ts-clock-wrap.ts
# A subtitle stream beside the picture: a player shows the picture and swallows the text.
printf '1\n00:00:00,000 --> 00:00:00,500\nText\n' > subtitles.srt
ffmpeg "${common[@]}" "${short[@]}" -i subtitles.srt -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:s srt \
  mkv-h264-srt.mkv
rm subtitles.srt

# Files a player meets that come without a decoder of their own: uncompressed
# video straight from the reader, float samples, audio-only streams, a DVD
# program stream with AC-3 in private stream 1, fragmented MP4 as live
# recorders write it, and ASF with Windows Media streams.
ffmpeg "${common[@]}" "${short[@]}" -c:v rawvideo -pix_fmt yuv420p avi-i420.avi
ffmpeg "${common[@]}" "${short[@]}" -pix_fmt yuv420p y4m-i420.y4m
ffmpeg "${common[@]}" -f lavfi -i "testsrc=size=${size}:rate=${rate}:duration=0.4" -c:v v210 mov-v210.mov
ffmpeg "${common[@]}" "${short_audio[@]}" -c:a pcm_f32le wav-float.wav
ffmpeg "${common[@]}" "${short_audio[@]}" -c:a flac audio-flac.flac
# MPEG audio alone: MP3 behind an ID3 tag with a header that gives its
# length, MP2 without either (its length follows from its bit rate).
ffmpeg "${common[@]}" -f lavfi -i "sine=frequency=440:sample_rate=16000:duration=1" -c:a libmp3lame -b:a 16k audio-mp3.mp3
ffmpeg "${common[@]}" -f lavfi -i "sine=frequency=440:sample_rate=16000:duration=1" -c:a mp2 -b:a 32k audio-mp2.mp2
ffmpeg "${common[@]}" "${short[@]}" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=1" -c:v mpeg2video -b:v 100k \
  -c:a ac3 -b:a 64k -f vob ps-mpeg2-ac3.vob
ffmpeg "${common[@]}" "${short[@]}" "${short_audio[@]}" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 16k \
  -movflags frag_keyframe+empty_moov+default_base_moof mp4-fragmented.mp4
ffmpeg "${common[@]}" "${short[@]}" "${short_audio[@]}" -c:v wmv2 -b:v 100k -c:a wmav2 -b:a 32k asf-wmv2-wma.wmv

# Files that must not pass: an H.264 track whose decoder configuration is
# zeroed (no frame decodes), alone and beside a subtitle track, and an
# encrypted video track beside clear audio (the audio sample entry made
# clear again: PCM decodes whatever its samples hold).
zero_avcc() {
  python3 -c 'import sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.find(b"avcC")
size = int.from_bytes(data[at - 4:at], "big")
data[at + 4:at - 4 + size] = bytes(size - 8)
open(sys.argv[2], "wb").write(data)' "$1" "$2"
}
zero_avcc mp4-h264-aac.mp4 mp4-h264-undecodable.mp4
printf '1\n00:00:00,000 --> 00:00:00,500\nText\n' > subtitles.srt
ffmpeg "${common[@]}" "${short[@]}" -i subtitles.srt -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:s mov_text \
  mp4-h264-text.mp4
zero_avcc mp4-h264-text.mp4 mp4-undecodable-text.mp4
rm subtitles.srt mp4-h264-text.mp4
ffmpeg "${common[@]}" "${short[@]}" "${short_audio[@]}" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a pcm_s16le -f mov \
  -encryption_scheme cenc-aes-ctr -encryption_key 00112233445566778899aabbccddeeff \
  -encryption_kid 00112233445566778899aabbccddeeff mov-encrypted.mov
python3 -c 'import sys
data = bytearray(open(sys.argv[1], "rb").read())
entry = data.find(b"enca")
original = data.find(b"frma", entry) + 4
data[entry:entry + 4] = data[original:original + 4]
protection = data.find(b"sinf", entry)
data[protection:protection + 4] = b"free"
open(sys.argv[2], "wb").write(data)' mov-encrypted.mov mov-encrypted-video.mov
rm mov-encrypted.mov

# A damaged file: the MP4 clip with its media data cut short and overwritten.
head -c 3000 mp4-h264-aac.mp4 > damaged.mp4
head -c 2000 /dev/zero | tr '\0' '\377' >> damaged.mp4

{
  echo "// Made by make-clips.sh from ffprobe's figures: file, duration in 100-ns units, video frames."
  for clip in mp4-h264-aac.mp4 ts-mpeg2-mp2.ts avi-mjpeg-pcm.avi mkv-h264-ac3.mkv mxf-mpeg2-pcm.mxf \
      wav-pcm.wav ps-mpeg2-mp2.mpg dv-pal.dv black-second.mp4 frozen-second.mp4 dropped-frame.mp4 \
      mp4-h264-mp3.mp4 avi-mpeg4-mp3.avi mkv-hevc-aac.mkv mp4-hevc-aac.mp4 mkv-vp8-vorbis.mkv webm-vp9-opus.webm \
      mkv-av1.mkv mov-prores-pcm24.mov mxf-dnxhr-pcm.mxf mkv-h264-flac.mkv wav-pcm24.wav ogg-theora-vorbis.ogg \
      flv-flv1-mp3.flv ts-clock-wrap.ts mkv-h264-srt.mkv avi-i420.avi y4m-i420.y4m mov-v210.mov wav-float.wav \
      audio-flac.flac ps-mpeg2-ac3.vob mp4-fragmented.mp4 asf-wmv2-wma.wmv audio-mp3.mp3 audio-mp2.mp2; do
    duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$clip" | awk -F, 'NR == 1 { print $1 }')
    frames=$(ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$clip" | awk -F, 'NR == 1 { print $1 }')
    [ -n "$frames" ] || frames=0
    ticks=$(awk -v d="$duration" 'BEGIN { printf "%d", d * 10000000 + 0.5 }')
    echo "{\"$clip\", ${ticks}, ${frames}},"
  done
} > ClipTable.inc
