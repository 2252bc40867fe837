#!/usr/bin/env bash
# Runs each fuzz target of build-fuzz/ until it has run a given number of inputs or for at most
# a given time, starting from the committed corpus and every input that ever failed, and
# prints per target how many inputs it ran and whether anything was found.
#
#   scripts/fuzz.sh <build-fuzz folder> <most seconds per target> [target...]
#
#   FUZZ_RUNS     inputs to run per target, over all its workers (default 10000000); 0 runs
#                 each target for the whole time instead
#   FUZZ_WORKERS  fuzzing processes per target at once (default 2, one per core)
#
# The workers of a target share its corpus folder, so each picks up what the other found. New
# corpus entries collect in <build folder>/fuzz-corpus/<target>/ (the committed corpus is only
# read). A failing input is written to <build folder>/fuzz-findings/<target>/; once the fault
# is understood, a minimal form of it belongs in native/fuzz/crashes/<target>/, where every
# native test run replays it. Exits non-zero when any target found something.
set -uo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?build folder}
seconds=${2:?most seconds per target}
shift 2
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(url links_route external_url sealed_store recovery_record bridge_arguments second_launch minisign_signature minisign_key
    update_feed)
fi
total_runs=${FUZZ_RUNS:-10000000}
workers=${FUZZ_WORKERS:-2}
per_worker=-1
if [ "$total_runs" -gt 0 ]; then
  per_worker=$(((total_runs + workers - 1) / workers))
fi

# The sanitizers stop at the first fault. The address sanitizer keeps freed memory out of use
# for a while so that a late use of it is caught. Its default 256 MB is far more than any one
# input frees, and cycling through that much costs many allocations a page fault and a cache
# miss. 64 MB still holds everything one input frees many times over, and nothing a target
# frees is used by a later input, so a use after free is caught as before, faster. A caller's
# own ASAN_OPTIONS come last and so win.
export ASAN_OPTIONS="quarantine_size_mb=64${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

# libFuzzer also writes "slow-unit-" inputs, which took over ten seconds once; a worker that was
# paused or starved of processor time writes them too, so they are counted apart from findings.
findings_in() { find "$1" -type f ! -name 'slow-unit-*' | wc -l; }
slow_inputs_in() { find "$1" -type f -name 'slow-unit-*' | wc -l; }

summary=()
found_any=0
for target in "${targets[@]}"; do
  binary="$build/kilu_fuzz_$target"
  corpus="$build/fuzz-corpus/$target"
  findings="$build/fuzz-findings/$target"
  logs="$build/fuzz-logs/$target"
  mkdir -p "$corpus" "$findings" "$logs"
  rm -f "$logs"/worker-*.log
  before=$(findings_in "$findings")
  slow_before=$(slow_inputs_in "$findings")
  echo "fuzz: $target, ${total_runs} runs over $workers workers, for at most ${seconds}s"
  # libFuzzer writes the input that made a worker fail. The processor time of all workers is
  # kept beside the count: on a machine shared with other work the time taken says little by
  # itself.
  started=$(date +%s)
  TIMEFORMAT='%U %S'
  {
    time {
      for worker in $(seq 1 "$workers"); do
        "$binary" -runs="$per_worker" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$findings/" \
          "$corpus" "$top/native/fuzz/corpus/$target" "$top/native/fuzz/crashes/$target" >"$logs/worker-$worker.log" 2>&1 &
      done
      status=0
      for job in $(jobs -p); do
        wait "$job" || status=$?
      done
      echo "$status" >"$logs/status"
    }
  } 2>"$logs/time"
  status=$(cat "$logs/status")
  elapsed=$(($(date +%s) - started))
  cpu=$(awk '{ printf "%.0f", $1 + $2 }' "$logs/time")
  # Older libFuzzer releases call the count number_of_executed_units. A worker prints its
  # count also when it stops at a fault.
  runs=0
  for log in "$logs"/worker-*.log; do
    count=$(sed -n 's/^stat::number_of_executed_\(runs\|units\): *//p' "$log" | tail -n 1)
    runs=$((runs + ${count:-0}))
  done
  after=$(findings_in "$findings")
  if [ "$status" -ne 0 ] || [ "$after" -ne "$before" ]; then
    found_any=1
    result="FOUND (exit $status; inputs in $findings, logs in $logs)"
  else
    result="nothing found"
  fi
  slow=$(($(slow_inputs_in "$findings") - slow_before))
  if [ "$slow" -gt 0 ]; then
    result="$result; $slow slow inputs in $findings (run each on its own to see whether it is slow)"
  fi
  summary+=("$(printf '%-18s %12s runs in %5ss (%5ss of processor time)  %s' "$target" "$runs" "$elapsed" "$cpu" "$result")")
done

echo
echo "fuzz: up to ${total_runs} runs or ${seconds}s per target, $workers workers"
printf '%s\n' "${summary[@]}"
exit $found_any
