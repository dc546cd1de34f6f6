#!/usr/bin/env bash
# Writes the seed inputs of the fuzz corpora into fuzz/corpus (seed-* files); reproducers kept
# there under other names are left as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build/test -DMORVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/test --target fuzz_make_corpus -j"${JOBS:-2}"
build/test/fuzz/fuzz_make_corpus fuzz/corpus
