#!/usr/bin/env bash
# Installs what is needed, builds, installs a demo program folder in ./dist
# (a demo user and demo studies) and starts the workstation there.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQARVEL_BUILD_TESTS=OFF
cmake --build build --parallel "$(nproc)"
cmake --install build --prefix dist
if [ -x build/bin/qarvel-demo-setup ]; then
  build/bin/qarvel-demo-setup dist
fi
exec dist/qarvel
