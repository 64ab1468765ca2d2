#!/usr/bin/env bash
# The real program driven through larkspan-cli over a history of N entries (default: 10,000 and
# 100,000), each size in its own private desktop session (scripts/env-session: private HOME, session
# bus, unlocked keyring). The history is written sealed by bench/make_history.cpp with the
# application's own entry writer and the key it finds in that keyring, and larkspan-cli is approved
# beforehand (a grant in the settings and its token file), so nothing asks.
#
# Measured, as a user at a terminal meets it (wall-clock per larkspan-cli run, its own start
# included; the median of 5 where repeated). The clock is bash's own (EPOCHREALTIME): no process is
# started to read it or to watch a run, which on a machine where starting a process takes
# milliseconds would add as much again to every figure (larkspan-cli ends a wait of its own after
# 120 s, and a size gets 15 minutes in all):
#   start      larkspan launched → first answer to "larkspan-cli status" (polled as soon as the
#              socket file exists, then back to back)
#   multi      the first search for two words after start (no entry holds them side by side, so
#              word ranking answers, from cold)
#   latest, recent, search WORD (a common word)
#   RSS start  VmRSS of larkspan 2 s after the first answer (meaning search off)
#   RSS warm   VmRSS after the searches above (word index warm)
#   cli alone  larkspan-cli's own part of every figure: the median of 5 runs of "status" against a
#              folder with no socket (process start, arguments, a refused connection)
# A benchmark, not a test: the figures depend on the machine and on what else runs on it.
#
# Usage: bench/cli-at-scale.sh [N ...]; BUILD=<build folder with LARKSPAN_BUILD_BENCH=ON>
# (default build-bench, as scripts/bench builds it).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-bench}

# Milliseconds (one decimal) since a time in microseconds, with no process started.
ms_since() {
  local t=${EPOCHREALTIME/./}
  local tenths=$(( (t - $1) / 100 ))
  echo "$((tenths / 10)).$((tenths % 10))"
}

# Milliseconds of one run of the command; fails when the command fails.
timed() {
  local t0=${EPOCHREALTIME/./}
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
  ms_since "$t0"
}

# Milliseconds of one run of the command, whatever its outcome.
timed_any() {
  local t0=${EPOCHREALTIME/./}
  "$@" >/dev/null 2>&1 || true
  ms_since "$t0"
}

# Median milliseconds of 5 runs: median5 timed|timed_any command...
median5() {
  local how=$1 runs=() i; shift
  for i in 1 2 3 4 5; do runs+=("$("$how" "$@")"); done
  printf '%s\n' "${runs[@]}" | sort -g | sed -n 3p
}

rss_mib() { awk '/^VmRSS:/ { printf "%.0f", $2 / 1024 }' "/proc/$1/status"; }

inside() {
  local n=$1 app=$BUILD/src/larkspan cli=$BUILD/src/cli/larkspan-cli gen=$BUILD/bench/larkspan-bench-history
  for f in "$app" "$cli" "$gen"; do [ -x "$f" ] || { echo "missing $f (build with -DLARKSPAN_BUILD_BENCH=ON)" >&2; exit 1; }; done
  local words; words=$("$gen" "$n" | sed -n 's/^words: //p')
  local word multi1 multi2
  read -r word multi1 multi2 <<<"$words"

  local empty; empty=$(mktemp -d "$HOME/no-api.XXXXXX")
  # (The variable is set for the function call, which exports it to the client: no env process.)
  local alone; alone=$(LARKSPAN_API_DIR="$empty" median5 timed_any "$cli" status)
  local socket=${XDG_DATA_HOME:-$HOME/.local/share}/Larkspan/api.sock

  local log=$HOME/larkspan.log t0 pid
  t0=${EPOCHREALTIME/./}
  "$app" >"$log" 2>&1 & pid=$!
  until [ -S "$socket" ] && "$cli" status >/dev/null 2>&1; do
    if ! kill -0 "$pid" 2>/dev/null; then echo "larkspan ended at start:" >&2; cat "$log" >&2; exit 1; fi
    if [ $(( (${EPOCHREALTIME/./} - t0) / 1000000 )) -ge 180 ]; then echo "no answer within 180 s" >&2; kill "$pid"; exit 1; fi
    [ -S "$socket" ] || sleep 0.002
  done
  local start; start=$(ms_since "$t0")
  sleep 2
  local rss_start; rss_start=$(rss_mib "$pid")
  local multi latest recent search
  multi=$(timed "$cli" search "$multi1" "$multi2")
  latest=$(median5 timed "$cli" latest)
  recent=$(median5 timed "$cli" recent)
  search=$(median5 timed "$cli" search "$word")
  sleep 1
  local rss_warm; rss_warm=$(rss_mib "$pid")
  kill -TERM "$pid"; wait "$pid" 2>/dev/null || true
  echo "ROW $n $start $latest $recent $search $multi $rss_start $rss_warm $alone"
}

if [ "${1:-}" = "--inside" ]; then
  inside "$2"
  exit
fi

sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000)
rows=()
for n in "${sizes[@]}"; do
  row=$(timeout 900 scripts/env-session "$PWD/bench/cli-at-scale.sh" --inside "$n" | sed -n 's/^ROW //p')
  [ -n "$row" ] || { echo "no figures for $n entries" >&2; exit 1; }
  rows+=("$row")
done
printf '\n%-9s %10s %10s %10s %12s %14s %12s %12s %13s\n' entries "start ms" "latest ms" "recent ms" "search ms" \
  "1st multi ms" "RSS start" "RSS warm" "cli alone ms"
for r in "${rows[@]}"; do
  read -r n start latest recent search multi rs rw alone <<<"$r"
  printf '%-9s %10s %10s %10s %12s %14s %8s MiB %8s MiB %13s\n' "$n" "$start" "$latest" "$recent" "$search" "$multi" \
    "$rs" "$rw" "$alone"
done
