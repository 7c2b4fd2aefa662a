#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a normal
# build and once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

# Runs a command with a temporary folder of its own, and fails when the
# command leaves anything in it: every test removes what it made.
with_clean_tmp() {
  local tmp status=0
  tmp=$(mktemp -d)
  TMPDIR="$tmp" "$@" || status=$?
  if [ -n "$(ls -A "$tmp")" ]; then
    echo "Left in the temporary folder by: $*" >&2
    ls -A "$tmp" >&2
    status=1
  fi
  rm -rf "$tmp"
  return $status
}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
with_clean_tmp ctest --test-dir build --output-on-failure -j "$jobs"

# The playback suites once more, repeated: a build or a check that fails now
# and then is a fault, and it shows here rather than in a user's hands.
with_clean_tmp xvfb-run -a -s "-noreset" build/bin/playback_clip_test --gtest_repeat=20 --gtest_brief=1
with_clean_tmp xvfb-run -a -s "-noreset" build/bin/playcheck_e2e_test --gtest_filter=PlayCheckServer.DrawsEveryFrameOfTheClip \
  --gtest_repeat=20 --gtest_brief=1
DISPLAY= with_clean_tmp build/bin/playcheck_e2e_test --gtest_repeat=5 --gtest_brief=1

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVX_SANITIZE=ON -DVX_BUILD_BENCH=OFF
cmake --build build-sanitize -j "$jobs"
# The sanitizer runtime of GCC 12 misreads now and then a dynamic TLS block
# of a loaded library (GStreamer's plug-ins) as one of an old C library, and
# the leak checker's own thread then crashes at exit ("Tracer caught signal
# 11") after every test passed. Without its __tls_get_addr interceptor the
# checker does not scan those blocks and does not crash.
ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1 \
  with_clean_tmp ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

# The threaded parts once more under ThreadSanitizer: the engine (manager,
# watch folders, report store), the module frame's worker protocol and the
# main window's runs with the preview hand-off, and the graph layer
# (GStreamer's streaming threads calling into filters and the graph). Qt,
# GStreamer and GLib are not built with the sanitizer: tests/tsan.supp and
# tests/dshow/tsan.supp leave out what they touch inside themselves, and the
# frame's dialog tests stay out of this stage.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVX_TSAN=ON -DVX_BUILD_BENCH=OFF
cmake --build build-tsan -j "$jobs" --target engine_test frame_test mainwindow_test com_test dshow_test filters_test dsvantorix_server_test videoanalyze_test
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp"
with_clean_tmp build-tsan/bin/engine_test
with_clean_tmp build-tsan/bin/frame_test --gtest_filter='-RuleEditorTest.*:SetupFormTest.*'
with_clean_tmp build-tsan/bin/mainwindow_test --gtest_filter='PreviewHandOffTest.*:MainWindowRunTest.*'
# The COM layer's runtime, workers and connections, with the server and client
# programs it starts. GLib is not instrumented: the suppressions name only it.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/com/tsan.supp" \
  with_clean_tmp build-tsan/bin/com_test
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/dshow/tsan.supp" DISPLAY= \
  with_clean_tmp build-tsan/bin/dshow_test
# The stream-control filters in graphs: the streaming threads examine samples
# while the test thread reads the records.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/dshow/tsan.supp" DISPLAY= \
  with_clean_tmp build-tsan/bin/filters_test
# The playback validator's server: its event queues, the watchdog and the
# shutdown flag, one validator called from several threads, and the server
# processes with their clients; they use both GLib's connections and
# GStreamer, so both suppression lists apply. A server ends with _exit by
# design, leaving its watchdog thread unjoined: no thread-leak reports.
validator_supp=$(mktemp)
cat tests/com/tsan.supp tests/dshow/tsan.supp > "$validator_supp"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 report_thread_leaks=0 suppressions=$validator_supp" DISPLAY= \
  with_clean_tmp build-tsan/bin/dsvantorix_server_test
rm -f "$validator_supp"
# The video analysis filter: settings from the graph's thread, pictures and
# events on the streaming thread.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/dshow/tsan.supp" DISPLAY= \
  with_clean_tmp build-tsan/bin/videoanalyze_test
