#!/usr/bin/env bash
# Installs what is needed, builds with warnings as errors and runs every test;
# then names each skipped test with the reason it gave.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQARVEL_WERROR=ON
cmake --build build-test --parallel "$(nproc)"
cd build-test
status=0
ctest --output-on-failure --parallel "$(nproc)" --timeout 300 || status=$?
# CTest says only "Skipped"; the reason is in each test's output, which it
# keeps in its log: GoogleTest's "...: Skipped" and the lines after it, QTest's
# "SKIP   :" lines (a QTest binary is one test, so its skipped cases show here
# too).
skipped=$(awk '
    /^[0-9]+\/[0-9]+ Test: / { name = $3 }
    /: Skipped$/ { grab = 1; reason = ""; next }
    grab && /^\[  SKIPPED \]/ { print "  " name ": " reason; grab = 0; next }
    grab { reason = reason (reason == "" ? "" : " ") $0; next }
    /^SKIP   : / { print "  " name ": " substr($0, 10) }
' Testing/Temporary/LastTest.log 2>/dev/null || true)
if [ -n "$skipped" ]; then
    echo "Skipped, and why:"
    echo "$skipped"
fi
exit "$status"
