#!/usr/bin/env bash
# Sets up, builds and starts the app.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)"
exec build/quorvel "$@"
