#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (into build/fuzz) and runs each for a while.
#   fuzz/run-fuzzers.sh [SECONDS] [TARGET...]     SECONDS per target (60), TARGETs: open page rle extract
# New inputs go to build/fuzz/work/TARGET; the stored corpus in fuzz/corpus/TARGET, and the seeds
# fuzz/make-corpus.sh cut from the real databases (build/fuzz/real-seeds/TARGET), are only read.
# A crash, leak, timeout or memory blow-up leaves its input in build/fuzz/artifacts/TARGET; copy it
# into fuzz/corpus/TARGET (named after the fault) once it is fixed, and the tests replay it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(open page rle extract)

./scripts/setup.sh fuzz
cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DMORVANE_FUZZ=ON -DMORVANE_SANITIZE=ON -DMORVANE_GUI=OFF -DMORVANE_TESTS=OFF >/dev/null
cmake --build build/fuzz -j"${JOBS:-2}" --target "${targets[@]/#/fuzz_}"

failed=()
for t in "${targets[@]}"; do
  work="build/fuzz/work/$t"
  artifacts="build/fuzz/artifacts/$t"
  mkdir -p "$work" "$artifacts"
  real=()
  [ -d "build/fuzz/real-seeds/$t" ] && real=("build/fuzz/real-seeds/$t")
  echo "== $t: $seconds s"
  # Inputs as large as the largest seed; a file of N bytes may take no more than 2 GiB or 10 s.
  if ! "build/fuzz/fuzz/fuzz_$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" "fuzz/corpus/$t" "${real[@]}" 2>"build/fuzz/$t.log"; then
    failed+=("$t")
    tail -n 40 "build/fuzz/$t.log"
  else
    grep -E "stat::number_of_executed_units|cov:" "build/fuzz/$t.log" | tail -n 2
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "Faults found by: ${failed[*]} (inputs in build/fuzz/artifacts)"
  exit 1
fi
echo "No faults found."
