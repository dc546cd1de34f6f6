# Sourced by the benchmarks after `set -euo pipefail`: what they need installed, the folder their
# databases are kept in, and a release build of morvane-cli. Sets here, work and cli.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="$here/bench/work"
mkdir -p "$work"
"$here/scripts/setup.sh"
command -v /usr/bin/time >/dev/null || apt-get install -y -qq time >/dev/null
cmake -S "$here" -B "$here/build/release" -DCMAKE_BUILD_TYPE=Release -DMORVANE_TESTS=OFF >/dev/null
cmake --build "$here/build/release" -j"$(nproc)" --target morvane-cli >/dev/null
cli="$here/build/release/src/morvane-cli"
