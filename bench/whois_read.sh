#!/usr/bin/env bash
# Time to read a 20 MiB whois answer over loopback: zentiq-trace whois next to Debian's whois client,
# both reading the same answer from the test whois server in the same run.
#   bench/whois_read.sh [BUILD_DIR] [RUNS]     (defaults: build, 10)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
RUNS=${2:-10}
BIN=$BUILD/bin
command -v whois >/dev/null || { echo "whois_read: Debian's whois client is not installed" >&2; exit 1; }

WORK=$(mktemp -d)
SERVER=
cleanup() {
  # The server ends by our signal: its status must not become this script's (set -e).
  if [ -n "$SERVER" ]; then
    kill "$SERVER" 2>/dev/null || true
    wait "$SERVER" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

"$BIN/whois_server" --mode big >"$WORK/port" &
SERVER=$!
for _ in $(seq 50); do [ -s "$WORK/port" ] && break; sleep 0.1; done
PORT=$(head -1 "$WORK/port")
[ -n "$PORT" ] || { echo "whois_read: the server printed no port" >&2; exit 1; }

ours=(env LC_ALL=C "$BIN/zentiq-trace" whois -s 127.0.0.1 -p "$PORT" 198.18.0.1)
theirs=(env LC_ALL=C whois -h 127.0.0.1 -p "$PORT" 198.18.0.1)

# Both must have read the whole answer, or the times mean nothing. Debian's client ends an
# unterminated last line with a newline; ours prints the bytes as received.
"${ours[@]}" >"$WORK/ours"
"${theirs[@]}" >"$WORK/theirs"
{ cat "$WORK/ours"; [ -n "$(tail -c 1 "$WORK/ours")" ] && echo; } >"$WORK/ours.lines"
cmp -s "$WORK/ours.lines" "$WORK/theirs" || { echo "whois_read: the two clients printed different answers" >&2; exit 1; }
SIZE=$(stat -c %s "$WORK/ours")

# Median wall time and median CPU time (user + system, less disturbed by other load) of RUNS runs,
# output discarded, both in ms: "WALL CPU".
medians_ms() {
  local walls=() cpus=() line
  local TIMEFORMAT='%R %U %S'
  for _ in $(seq "$RUNS"); do
    line=$( { time "$@" >/dev/null; } 2>&1 )
    walls+=("$(awk '{ print $1 * 1000 }' <<<"$line")")
    cpus+=("$(awk '{ print ($2 + $3) * 1000 }' <<<"$line")")
  done
  median() { sort -n | awk '{ t[NR] = $1 } END { printf "%.0f", (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'; }
  echo "$(printf '%s\n' "${walls[@]}" | median) $(printf '%s\n' "${cpus[@]}" | median)"
}

read -r OURS_WALL OURS_CPU <<<"$(medians_ms "${ours[@]}")"
read -r THEIRS_WALL THEIRS_CPU <<<"$(medians_ms "${theirs[@]}")"
echo "whois: $SIZE-byte answer over loopback, medians of $RUNS runs (wall ms / client CPU ms)"
echo "  zentiq-trace whois: $OURS_WALL / $OURS_CPU"
echo "  Debian whois:       $THEIRS_WALL / $THEIRS_CPU"
awk -v a="$OURS_WALL" -v b="$THEIRS_WALL" -v c="$OURS_CPU" -v d="$THEIRS_CPU" \
  'BEGIN { printf "  ratio zentiq-trace / whois: wall %.2f, CPU %.2f\n", a / b, (d > 0 ? c / d : 0) }'
