#!/usr/bin/env bash
# Installs what is needed, builds, installs a demo program folder in ./dist with
# a demo user (name "demo", password "demo") and demo studies, and starts the
# workstation there.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQARVEL_BUILD_TESTS=OFF
cmake --build build --parallel "$(nproc)"
cmake --install build --prefix dist

# The demo user; kept (with its password reset) when the folder already has it.
# The password goes through standard input, never onto a command line.
echo demo | dist/qarvel-admin add-user demo - --first Demo --last Reader 2>/dev/null \
  || echo demo | dist/qarvel-admin set-password demo -

# Demo studies go into the inbound folder once; the registrar files them into
# the demo user's store after the first login.
if [ ! -e dist/.demo-studies-made ]; then
  mkdir -p dist/temp
  build/bin/qarvel-make-demo-studies dist/temp --compression rle
  touch dist/.demo-studies-made
fi

echo
echo "Demo program folder: $(pwd)/dist   user: demo   password: demo"
exec dist/qarvel
