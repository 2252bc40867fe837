#!/usr/bin/env bash
# Runs each fuzz target of build-fuzz/ for a bounded time, starting from the committed corpus
# and every input that ever failed, and prints per target how many inputs it ran and whether
# anything was found.
#
#   scripts/fuzz.sh <build-fuzz folder> <seconds per target> [target...]
#
# New corpus entries collect in <build folder>/fuzz-corpus/<target>/ (the committed corpus is
# only read). A failing input is written to <build folder>/fuzz-findings/<target>/; once the
# fault is understood, a minimal form of it belongs in native/fuzz/crashes/<target>/, where
# every native test run replays it. Exits non-zero when any target found something.
set -uo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?build folder}
seconds=${2:?seconds per target}
shift 2
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(url links_route external_url sealed_store recovery_record bridge_arguments second_launch)
fi

summary=()
found_any=0
for target in "${targets[@]}"; do
  binary="$build/kilu_fuzz_$target"
  corpus="$build/fuzz-corpus/$target"
  findings="$build/fuzz-findings/$target"
  log="$build/fuzz-logs/$target.log"
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  before=$(find "$findings" -type f | wc -l)
  echo "fuzz: $target for ${seconds}s"
  # The sanitizers stop at the first fault; libFuzzer writes the input that caused it. The
  # processor time is kept beside the count: on a machine shared with other work the runs in
  # the time given say little by themselves.
  TIMEFORMAT='%U %S'
  { time "$binary" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$findings/" \
    "$corpus" "$top/native/fuzz/corpus/$target" "$top/native/fuzz/crashes/$target" >"$log" 2>&1; } 2>"$log.time"
  status=$?
  cpu=$(awk '{ printf "%.0f", $1 + $2 }' "$log.time")
  # Older libFuzzer releases call the count number_of_executed_units.
  runs=$(sed -n 's/^stat::number_of_executed_\(runs\|units\): *//p' "$log" | tail -n 1)
  after=$(find "$findings" -type f | wc -l)
  if [ "$status" -ne 0 ] || [ "$after" -ne "$before" ]; then
    found_any=1
    result="FOUND (exit $status; inputs in $findings, log $log)"
  else
    result="nothing found"
  fi
  summary+=("$(printf '%-18s %12s runs in %4ss of processor time  %s' "$target" "${runs:-?}" "$cpu" "$result")")
done

echo
echo "fuzz: ${seconds}s per target"
printf '%s\n' "${summary[@]}"
exit $found_any
