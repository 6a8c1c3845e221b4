#!/usr/bin/env bash
# Runs the search benchmark, keeping its 100,000-message file, then times the
# store's search statement directly in the sqlite3 shell on that file: the
# floor that the page's figures are read against.
#   bench/search/sqlite_floor.sh [build-dir]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD_DIR=${1:-$ROOT/build}
BENCH="$BUILD_DIR/bench/search/bench_search"
ROUNDS=${ROUNDS:-20}
[ -x "$BENCH" ] || { echo "missing $BENCH: build the bench_search target first" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "sqlite3 shell missing (scripts/bootstrap.sh installs it)" >&2; exit 1; }

KEEP=$(mktemp -d)
trap 'rm -rf "$KEEP"' EXIT
echo "== search benchmark (file kept in $KEEP)"
ZELVORA_BENCH_KEEP="$KEEP" "$BENCH" 2>&1 | grep -vE '^\*\*\*|^$'
DB=$(ls "$KEEP"/*.db | head -n1)

# Mean wall time of one statement in ms: ROUNDS copies run in one shell, less
# the same shell with none, divided by ROUNDS.
run_ns() {
  local start
  start=$(date +%s%N)
  sqlite3 "$DB" >/dev/null
  echo $(( $(date +%s%N) - start ))
}
time_sql() {
  local label=$1 sql=$2 empty full
  empty=$( { echo "PRAGMA journal_mode=WAL;"; } | run_ns )
  full=$( { echo "PRAGMA journal_mode=WAL;"; for _ in $(seq "$ROUNDS"); do echo "$sql"; done; } | run_ns )
  awk -v l="$label" -v e="$empty" -v f="$full" -v r="$ROUNDS" \
    'BEGIN { printf "%-36s %9.3f ms  (%d rounds)\n", l, (f - e) / r / 1e6, r }'
}
# The statement the store runs for searchMessages, with its bound values
# written in.
search_sql() {
  cat <<SQL
SELECT m.id, m.conversation_id, m.sender_id, m.content, m.content_type, m.seq_id, m.created_at,
  CASE WHEN c.type = 1 THEN COALESCE(NULLIF(c.group_remark, ''), c.group_name) ELSE c.peer_user_name END AS peer_user_name,
  CASE WHEN c.type = 1 THEN c.group_avatar ELSE c.peer_user_avatar END AS peer_user_avatar,
  COALESCE(c.type, 0) AS conv_type,
  COALESCE(NULLIF(gm.my_nickname, ''), NULLIF(gm.display_name, ''), NULLIF(f.display_name, '')) AS sender_name
FROM (SELECT id, conversation_id, sender_id, content, content_type, seq_id, created_at FROM messages
      WHERE content LIKE '%$1%' ESCAPE '\\' AND content_type IN (0, 10, 11, 12)
      AND is_deleted = 0 AND is_recalled = 0 ORDER BY +created_at DESC LIMIT 60) m
LEFT JOIN conversations c ON c.id = m.conversation_id
LEFT JOIN group_members gm ON gm.user_id = m.sender_id AND gm.conv_id = m.conversation_id
LEFT JOIN friends f ON f.user_id = m.sender_id
ORDER BY m.created_at DESC;
SQL
}

echo
echo "== sqlite3 shell on the same file ($(sqlite3 --version | cut -d' ' -f1))"
echo "rows for hiking: $(search_sql hiking | sqlite3 "$DB" | wc -l), glacier: $(search_sql glacier | sqlite3 "$DB" | wc -l)"
time_sql "search statement, 60 hits (hiking)" "$(search_sql hiking)"
time_sql "search statement, 5 hits (glacier)" "$(search_sql glacier)"
