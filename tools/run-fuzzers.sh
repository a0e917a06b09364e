#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for FUZZ_SECONDS (default 60),
# starting from the seeds in fuzz/corpus/<name>. Crashing inputs are kept in
# build-fuzz/crashes/<name>/; the script exits non-zero when any target crashed.
#   tools/run-fuzzers.sh [target-name...]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${KESTROVA_FUZZ_BUILD_DIR:-$top/build-fuzz}"
seconds="${FUZZ_SECONDS:-60}"
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
if ! command -v clang++ >/dev/null || ! dpkg-query -W libclang-rt-14-dev >/dev/null 2>&1; then
  $SUDO apt-get update -q && $SUDO apt-get install -y -q clang libclang-rt-14-dev
fi
"$top/scripts/install-deps.sh"

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKESTROVA_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null

targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  for f in "$top"/fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp | sed 's/^fuzz_//')"); done
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

failed=0
printf '%-16s %12s %8s %8s  %s\n' target executions cov features result
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"; crashes="$build/crashes/$t"
  mkdir -p "$corpus" "$crashes"
  log="$build/fuzz-$t.log"
  set +e
  ASAN_OPTIONS=detect_leaks=0 "$build/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$crashes/" -rss_limit_mb=2048 "$corpus" "$top/fuzz/corpus/$t" >"$log" 2>&1
  rc=$?
  set -e
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*' || echo 0)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*' || echo 0)
  result="ok"
  if [ "$rc" -ne 0 ]; then result="CRASH (see $log, inputs in $crashes)"; failed=1; fi
  printf '%-16s %12s %8s %8s  %s\n' "$t" "$execs" "$cov" "$ft" "$result"
done
exit "$failed"
