#!/usr/bin/env bash
# Installs what the tests need (headless LibreOffice and the packaging tools
# included), builds Keelmend with its tests and runs the whole suite through
# CTest, the test of the Debian package last.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KEELMEND_BUILD_DIR:-$top/build}

bash "$top/scripts/install-deps.sh" --office --package
bash "$top/scripts/check-format.sh"
KEELMEND_BUILD_DIR=$build bash "$top/scripts/build.sh" -DKEELMEND_BUILD_TESTS=ON
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)" -LE package

# The Debian package: built in Release, installed into this machine with
# apt, used and removed again; alone, so that its build has both cores.
ctest --output-on-failure -L package

# The suite again under AddressSanitizer+UBSan (all of it) and ThreadSanitizer
# (the threaded tests), then one minute of each fuzz target. The fuzzers take
# a fixed seed here, so that a run explores the same inputs on every machine;
# fuzz/run.sh without it, for as long as wanted, explores further.
bash "$top/scripts/test-sanitizers.sh" all
KEELMEND_FUZZ_SEED=${KEELMEND_FUZZ_SEED:-1} bash "$top/fuzz/run.sh" "${KEELMEND_FUZZ_SECONDS:-60}"
