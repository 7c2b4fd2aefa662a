#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a normal
# build and once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVX_SANITIZE=ON -DVX_BUILD_BENCH=OFF
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

# The threaded parts once more under ThreadSanitizer: the engine (manager,
# watch folders, report store) and the module frame's worker protocol. The
# frame's dialog tests are left out: Qt's own thread pool is not
# instrumented and reports races of its own.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVX_TSAN=ON -DVX_BUILD_BENCH=OFF
cmake --build build-tsan -j "$jobs" --target engine_test frame_test com_test
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
build-tsan/bin/engine_test
build-tsan/bin/frame_test --gtest_filter='-RuleEditorTest.*:SetupFormTest.*'
# The COM layer's runtime, workers and connections, with the server and client
# programs it starts. GLib is not instrumented: the suppressions name only it.
TSAN_OPTIONS="$TSAN_OPTIONS suppressions=$PWD/tests/com/tsan.supp" build-tsan/bin/com_test
