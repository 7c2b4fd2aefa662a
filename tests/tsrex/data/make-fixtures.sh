#!/usr/bin/env bash
# Makes the small transport streams the Tsrex tests read. Needs ffmpeg (Debian
# 12's, 5.1) and perl; the tests only read the committed results.
#
# Every stream is a fraction of a second of a 64x64 test picture (H.264,
# stream type 27) and/or a sine tone (AAC in ADTS, stream type 15), so that
# each file stays a few kilobytes.
set -euo pipefail
cd "$(dirname "$0")"

ffmpeg=(ffmpeg -hide_banner -loglevel error -y)
video=(-f lavfi -i "testsrc=size=64x64:rate=10:duration=0.3")
audio=(-f lavfi -i "sine=frequency=440:sample_rate=8000:duration=0.3")
codecs=(-c:v libx264 -preset ultrafast -threads 1 -g 10 -b:v 16k -c:a aac -b:a 16k -ac 1)
exact=(-fflags +bitexact -flags:v +bitexact -flags:a +bitexact -map_metadata -1)

# One program (PMT on PID 0x1000; video on 0x0100, audio on 0x0101), 188-byte
# packets.
"${ffmpeg[@]}" "${video[@]}" "${audio[@]}" "${codecs[@]}" "${exact[@]}" \
  -mpegts_transport_stream_id 7 -mpegts_service_id 3 -f mpegts h264_aac_188.ts

# The same as a Blu-ray style stream: 192-byte packets, each with a 4-byte
# time stamp in front of the 188 bytes.
"${ffmpeg[@]}" "${video[@]}" "${audio[@]}" "${codecs[@]}" "${exact[@]}" \
  -mpegts_transport_stream_id 7 -mpegts_service_id 3 -mpegts_m2ts_mode 1 -f mpegts h264_aac_192.m2ts

# 204-byte packets: 16 zero bytes after every 188-byte packet, where DVB puts
# its Reed-Solomon parity.
perl -e 'binmode STDIN; binmode STDOUT; while (read(STDIN, $p, 188) == 188) { print $p, "\0" x 16 }' \
  < h264_aac_188.ts > h264_aac_204.ts

# Two programs (video in program 1 on PMT PID 0x0200, audio in program 2 on
# 0x0201) and a network information table: the PAT lists the network PID
# 0x0010 as program 0.
"${ffmpeg[@]}" "${video[@]}" "${audio[@]}" "${codecs[@]}" "${exact[@]}" \
  -map 0:v -map 1:a -program program_num=1:st=0 -program program_num=2:st=1 \
  -mpegts_pmt_start_pid 0x200 -mpegts_start_pid 0x300 -mpegts_flags nit -f mpegts two_programs_nit.ts

# Forty audio tracks in one program: a PMT longer than one packet.
maps=()
for _ in $(seq 40); do maps+=(-map 0:a); done
"${ffmpeg[@]}" -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=0.1" "${maps[@]}" \
  -c:a aac -b:a 8k -ac 1 "${exact[@]}" -f mpegts audio40.ts

# Damage: 100 junk bytes in front and 1000 garbage bytes (0xFF) after the
# tenth packet.
{
  head -c 100 /dev/zero
  head -c $((10 * 188)) h264_aac_188.ts
  head -c 1000 /dev/zero | tr '\0' '\377'
  tail -c +$((10 * 188 + 1)) h264_aac_188.ts
} > garbage.ts

# Cut 100 bytes into the twentieth packet.
head -c $((19 * 188 + 100)) h264_aac_188.ts > truncated.ts
