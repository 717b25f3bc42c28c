#!/usr/bin/env bash
# Builds the fuzz targets and runs each one for SECONDS (default 60), one after another.
#   fuzz/run.sh [SECONDS] [TARGET...]
# FUZZ_JOBS=N runs N processes of each target at once (each for SECONDS). Fails when any
# target reports a finding; the reproducers are kept in build/fuzz/findings/<target>/.
# FUZZ_NO_BUILD=1 skips the build (for several runs started at once on one build).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
jobs=${FUZZ_JOBS:-1}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_metadata fuzz_front fuzz_unpack_blocks fuzz_depack_raw fuzz_depack_safe
           fuzz_roundtrip fuzz_archive)
fi

if [ -z "${FUZZ_NO_BUILD:-}" ]; then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$(nproc)" >/dev/null
fi

bin=build/fuzz/fuzz/bin
failed=0
passed=0
for target in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$target         # grows as the fuzzer finds new inputs
  findings=build/fuzz/findings/$target
  mkdir -p "$corpus" "$findings"
  seeds=(fuzz/corpus/$target)
  # Inputs that once broke something are replayed first, every run.
  if [ -d fuzz/regressions/$target ]; then seeds+=(fuzz/regressions/$target); fi
  case $target in
    fuzz_depack_*) seeds+=(tests/data/vectors) ;;
  esac
  # The round trip packs blocks of real sizes; every other target reads small inputs.
  max_len=4096
  [ "$target" = fuzz_roundtrip ] && max_len=70000
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len"
           -print_final_stats=1 -artifact_prefix="$findings/")
  echo "=== $target: ${seconds}s x $jobs"
  log=build/fuzz/findings/$target.log
  if [ "$jobs" -gt 1 ]; then
    options+=(-jobs="$jobs" -workers="$jobs")
  fi
  status=0
  "$bin/$target" "${options[@]}" "$corpus" "${seeds[@]}" >"$log" 2>&1 || status=$?
  grep -a -h -E '^stat::number_of_executed_units|^#[0-9]+ *DONE' "$log" fuzz-*.log 2>/dev/null | tail -n "$jobs" || true
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$findings")" ]; then
    echo "FINDING in $target (exit $status):"
    grep -a -h -E 'ERROR|FINDING|SUMMARY' "$log" fuzz-*.log 2>/dev/null | head -n 20 || true
    ls "$findings"
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
  rm -f fuzz-*.log
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
