#!/usr/bin/env bash
# Starts the program on a virtual display (Xvfb), drives it from the
# keyboard the way an operator would: loads a batch list of transport-stream
# fixtures, validates them through the real modules, opens each dialog, and
# saves PNG screenshots into docs/screenshots/.
#
# The program runs with a settings store and a report folder of its own in
# a temporary folder, so the operator's settings are never touched.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
shots="$root/docs/screenshots"

bash scripts/install-deps.sh
# The virtual display, the keyboard driver, the screen grabber and a font.
tools=(xvfb xdotool imagemagick fonts-dejavu-core)
missing=()
for package in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build="${BUILD_DIR:-build}"  # the build folder; build/ unless given
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"

work=$(mktemp -d)
xvfb_pid=""
program_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display number that is free: Xvfb picks it and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
export XDG_CONFIG_HOME="$work/config"
export TMPDIR="$work"

# The batch list: the marker line, then one "path;" line per file, CR LF.
list="$work/fixtures.bls"
printf '{A437D5C8-E5AC-42D0-9876-6CC6CF1BA9AB}\r\n' >"$list"
for fixture in h264_aac_188.ts garbage.ts truncated.ts two_programs_nit.ts; do
  printf '%s;\r\n' "$root/tests/tsrex/data/$fixture" >>"$list"
done

# The visible window of the program whose title matches; waits for it up
# to $2 seconds (10 unless given).
window() {
  for _ in $(seq $((${2:-10} * 10))); do
    for id in $(xdotool search --onlyvisible --pid "$program_pid" --name "" 2>/dev/null); do
      if [[ "$(xdotool getwindowname "$id" 2>/dev/null)" =~ $1 ]]; then
        echo "$id"
        return
      fi
    done
    sleep 0.1
  done
  echo "no window \"$1\"" >&2
  return 1
}
shoot() {
  sleep 0.5
  import -window "$1" "$shots/$2.png"
  echo "saved docs/screenshots/$2.png"
}
# Keys to the main window: focus it first (there is no window manager).
keys() {
  xdotool windowfocus "$main"
  sleep 0.2
  for key in "$@"; do
    xdotool key "$key"
    sleep 0.4
  done
}

mkdir -p "$shots"
"$build/bin/vantorix" >"$work/program.log" 2>&1 &
program_pid=$!

shoot "$(window '^Vantorix$')" splash
main=$(window '^Vantorix ')
sleep 4  # the splash closes by itself

keys alt+f l
xdotool type --delay 10 "$list"
xdotool key Return
sleep 1
shoot "$main" main-window-batch-list

# Mid-run, once the report view shows lines: its area is then no longer
# plain white.
keys alt+b s
for _ in $(seq 60); do
  import -window "$main" "$work/running.png"
  mean=$(convert "$work/running.png" -crop 950x250+14+476 -format "%[fx:mean]" info:)
  if awk "BEGIN { exit !($mean < 0.97) }"; then
    cp "$work/running.png" "$shots/main-window-running.png"
    echo "saved docs/screenshots/main-window-running.png"
    break
  fi
  sleep 0.5
done

completed=$(window '^Vantorix$' 120)
shoot "$completed" validation-completed
xdotool windowfocus "$completed"
xdotool key Return
sleep 0.5
shoot "$main" main-window-report

keys alt+o p
shoot "$(window '^Preferences$')" preferences
xdotool key Escape

keys alt+o m
shoot "$(window '^Validation Modules$')" validation-modules
xdotool key Escape

keys alt+o i
shoot "$(window '^Include/Exclude File Extensions Properties$')" include-exclude-extensions
xdotool key Escape

# The "Watch Folder" tab: leaving the batch page asks first.
xdotool mousemove --window "$main" 517 42 click 1
question=$(window '^Confirm$')
shoot "$question" question
xdotool windowfocus "$question"
xdotool key y
sleep 0.5
shoot "$main" main-window-watch-folder

# Exit, the last item of the File menu.
keys alt+f Up Return
wait "$program_pid" || true
program_pid=""
