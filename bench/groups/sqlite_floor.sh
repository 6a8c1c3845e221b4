#!/usr/bin/env bash
# Runs the membership bench's replaceGroupMembers figure, keeping its store
# file, then times the same replacement (the group's rows deleted and 2,000
# inserted in one transaction) in the sqlite3 shell on that file: the floor
# the store's figure is read against.
#   bench/groups/sqlite_floor.sh [build-dir]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD_DIR=${1:-$ROOT/build}
ROUNDS=${ROUNDS:-20}
source "$ROOT/bench/sqlite_floor_common.sh"
LABEL_WIDTH=44
BENCH="$BUILD_DIR/bench/groups/bench_group_membership"
[ -x "$BENCH" ] || { echo "missing $BENCH: build bench_group_membership first" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "sqlite3 shell missing (scripts/bootstrap.sh installs it)" >&2; exit 1; }
KEEP=$(mktemp -d)
trap 'rm -rf "$KEEP"' EXIT
echo "== replaceGroupMembers benchmark (file kept in $KEEP)"
ZELVORA_BENCH_KEEP="$KEEP" "$BENCH" --benchmark_filter='ReplaceGroupMembers|FloorBareSql' 2>&1 |
  grep -E '^BM_'
DB=$(ls "$KEEP"/*.db | head -n1)
echo
echo "== sqlite3 shell on the same file ($(sqlite3 --version | cut -d' ' -f1))"
INSERTS=$(for i in $(seq 0 1999); do
  printf "INSERT INTO group_members (conv_id, user_id, display_name, avatar_url, my_nickname, role, last_active_at, fetched_at) VALUES ('g-members', '%d', '成员%d', 'http://127.0.0.1:9/avatars/%d.png', NULL, 0, 1700000000000, 1700000000000);" \
    $((20000 + i)) "$i" "$i"
done)
time_sql "replace 2,000 members in one transaction" "PRAGMA journal_mode=WAL;" \
  "BEGIN; DELETE FROM group_members WHERE conv_id = 'g-members'; $INSERTS COMMIT;"
