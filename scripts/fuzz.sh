#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# in build-fuzz/ and runs each for SECONDS (default 30) on a fresh copy of its seeds.
# Any crash, broken invariant, sanitizer report, time-out, leak or allocation over 512 MB fails
# the script; the input that did it is kept in build-fuzz/artifacts/<target>/ and
# `build-fuzz/bin/<target> FILE` replays it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [SECONDS]" >&2
  exit 2
fi
"$root/scripts/setup.sh"
jobs=${PLAKON_JOBS:-2}
build="$root/build-fuzz"
targets=(fuzz_datafile_current fuzz_datafile_old fuzz_manifest fuzz_instrument fuzz_report_template
         fuzz_history)

# Only the toolkit-free libraries the targets link are built.
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DPLAKON_FUZZ=ON -DPLAKON_GUI=OFF \
  -DPLAKON_TESTS=OFF "-DPLAKON_SKIP_FOLDERS=settings;grid;print;app;cli" >/dev/null
cmake --build "$build" -j "$jobs" --target fuzzers

rm -rf "$build/seeds" "$build/corpus" "$build/artifacts" "$build/logs"
python3 "$root/fuzz/make_seeds.py" "$build/seeds"
mkdir -p "$build/logs"

export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:allocator_may_return_null=0
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1
failed=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  log="$build/logs/$target.log"
  mkdir -p "$corpus" "$artifacts"
  cp "$build/seeds/$target/"* "$corpus/"
  status=0
  "$build/bin/$target" "$corpus" -max_total_time="$seconds" -rss_limit_mb=512 \
    -malloc_limit_mb=512 -timeout=10 -print_final_stats=1 -artifact_prefix="$artifacts/" \
    >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ "$status" -eq 0 ] && [ -z "$(ls -A "$artifacts")" ]; then
    echo "$target: ${runs:-?} runs in ${seconds} s, no failure"
  else
    echo "$target: FAILED (exit status $status) after ${runs:-?} runs; log $log" >&2
    ls "$artifacts" | sed "s|^|  input: $artifacts/|" >&2
    grep -E "ERROR|runtime error|broken invariant|SUMMARY|Test unit written" "$log" | head -n 20 >&2 || true
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzzing failed: ${failed[*]}" >&2
  exit 1
fi
