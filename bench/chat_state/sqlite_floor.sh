#!/usr/bin/env bash
# Runs the chat state benchmark, keeping its 100,000-message store file, then
# times the opening's page statement directly in the sqlite3 shell on that
# file: the floor that the opening's figure is read against.
#   bench/chat_state/sqlite_floor.sh [build-dir]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD_DIR=${1:-$ROOT/build}
BENCH="$BUILD_DIR/bench/chat_state/bench_chat_state"
ROUNDS=${ROUNDS:-2000}
[ -x "$BENCH" ] || { echo "missing $BENCH: build the bench_chat_state target first" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "sqlite3 shell missing (scripts/bootstrap.sh installs it)" >&2; exit 1; }

KEEP=$(mktemp -d)
trap 'rm -rf "$KEEP"' EXIT
echo "== chat state benchmark (store kept in $KEEP)"
ZELVORA_BENCH_KEEP="$KEEP" "$BENCH" 2>&1 | grep -vE '^\*\*\*|^$'
DB=$(ls "$KEEP"/db/*.db | head -n1)

# Mean wall time of one statement in ms: ROUNDS copies run in one shell, less
# the same shell with none, divided by ROUNDS.
run_ns() {
  local start
  start=$(date +%s%N)
  sqlite3 "$DB" >/dev/null
  echo $(( $(date +%s%N) - start ))
}
time_sql() {
  local label=$1 setup=$2 sql=$3 rounds=${4:-$ROUNDS} empty full
  empty=$( { echo "$setup"; } | run_ns )
  full=$( { echo "$setup"; for _ in $(seq "$rounds"); do echo "$sql"; done; } | run_ns )
  awk -v l="$label" -v e="$empty" -v f="$full" -v r="$rounds" \
    'BEGIN { printf "%-44s %9.3f ms  (%d rounds)\n", l, (f - e) / r / 1e6, r }'
}

echo
echo "== sqlite3 shell on the same file ($(sqlite3 --version | cut -d' ' -f1))"
time_sql "newest page of 30 of 10,000 (opening)" "PRAGMA journal_mode=WAL;" \
  "SELECT id, conversation_id, sender_id, content, content_type, seq_id, is_recalled, is_deleted, created_at, reply_to_json, voice_listened FROM messages WHERE conversation_id = 'big' AND is_deleted = 0 ORDER BY seq_id DESC LIMIT 30;"
