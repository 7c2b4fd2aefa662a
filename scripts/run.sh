#!/usr/bin/env bash
# Installs what is missing, builds the program and its modules into build/,
# and starts the program (build/bin/vantorix, its modules beside it).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
exec build/bin/vantorix "$@"
