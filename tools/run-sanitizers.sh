#!/usr/bin/env bash
# Builds the project with sanitizers and runs the tests under them:
#   address  AddressSanitizer + UndefinedBehaviorSanitizer, the whole suite
#   thread   ThreadSanitizer, the network, installer and log tests
#   tools/run-sanitizers.sh [address] [thread]     (default: both)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh"
kinds=("$@")
[ "${#kinds[@]}" -gt 0 ] || kinds=(address thread)

status=0
for kind in "${kinds[@]}"; do
  build="$top/build-$kind"
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_SANITIZE="$kind" >/dev/null
  filter=()
  targets=()
  if [ "$kind" = thread ]; then
    filter=(-R 'net_|netfaults|installer|applog')
    # Only what those tests run: their own programs and the development store.
    mapfile -t targets < <(cd "$build" && ctest -N "${filter[@]}" | sed -n 's/^ *Test *#[0-9]*: *//p')
    targets+=(kestrova-devstore)
  fi
  cmake --build "$build" -j "$(nproc)" ${targets[@]:+--target "${targets[@]}"}
  echo "== tests under the $kind sanitizer"
  # Leaks of objects alive at exit are the framework's; errors end the test.
  if ! (cd "$build" && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        ctest --output-on-failure -j "$(nproc)" "${filter[@]}"); then
    status=1
  fi
done
exit "$status"
