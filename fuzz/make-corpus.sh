#!/usr/bin/env bash
# Writes the seed inputs of the fuzz corpora into fuzz/corpus (seed-* files), and those cut from the
# real databases in ../shared/realdb into build/fuzz/real-seeds; reproducers kept in fuzz/corpus
# under other names are left as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build/test -DMORVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/test --target fuzz_make_corpus -j"${JOBS:-2}"
build/test/fuzz/fuzz_make_corpus fuzz/corpus
# Seeds cut from the real databases kept beside the project go to build/, never into fuzz/corpus.
build/test/fuzz/fuzz_make_corpus --real build/fuzz/real-seeds
