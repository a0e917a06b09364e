#!/usr/bin/env bash
# Builds the project with sanitizers and runs the tests under them:
#   address  AddressSanitizer + UndefinedBehaviorSanitizer, the whole suite
#   thread   ThreadSanitizer, the network, installer and log tests
#   tools/run-sanitizers.sh [address] [thread]     (default: both)
# KESTROVA_SANITIZE_TESTS   a CTest name pattern: run (and build) only those tests
# KESTROVA_SANITIZE_BUILD_SECONDS   give up on a build that takes longer than
#                           this (exit 3, nothing run): lets CI stay in its time
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh"
kinds=("$@")
[ "${#kinds[@]}" -gt 0 ] || kinds=(address thread)

status=0
for kind in "${kinds[@]}"; do
  build="$top/build-$kind"
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_SANITIZE="$kind" >/dev/null
  pattern="${KESTROVA_SANITIZE_TESTS:-}"
  [ -n "$pattern" ] || [ "$kind" != thread ] || pattern='net_|netfaults|installer|applog'
  filter=()
  targets=()
  if [ -n "$pattern" ]; then
    filter=(-R "$pattern")
    # Only what those tests run: their own programs and the development store.
    mapfile -t targets < <(cd "$build" && ctest -N "${filter[@]}" | sed -n 's/^ *Test *#[0-9]*: *//p')
    targets+=(kestrova-devstore crashguard_child)
  fi
  limit=()
  [ -z "${KESTROVA_SANITIZE_BUILD_SECONDS:-}" ] || limit=(timeout "$KESTROVA_SANITIZE_BUILD_SECONDS")
  set +e
  "${limit[@]}" cmake --build "$build" -j "$(nproc)" ${targets[@]:+--target "${targets[@]}"}
  rc=$?
  set -e
  if [ "$rc" -eq 124 ]; then
    echo "== the $kind build did not finish in ${KESTROVA_SANITIZE_BUILD_SECONDS} s; its tests were not run"
    exit 3
  fi
  [ "$rc" -eq 0 ] || exit "$rc"
  echo "== tests under the $kind sanitizer"
  # Leaks of objects alive at exit are the framework's; errors end the test.
  # QProcess forks from a threaded process and the child only execs.
  if ! (cd "$build" && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$top/tools/tsan-suppressions.txt" \
        ctest --output-on-failure -j "$(nproc)" "${filter[@]}"); then
    status=1
  fi
done
exit "$status"
