#!/usr/bin/env bash
# Runs the search benchmark, keeping its 100,000-message file, then times the
# store's search statement directly in the sqlite3 shell on that file: the
# floor that the page's figures are read against.
#   bench/search/sqlite_floor.sh [build-dir]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD_DIR=${1:-$ROOT/build}
ROUNDS=${ROUNDS:-20}
source "$ROOT/bench/sqlite_floor_common.sh"
floor_bench search search "*.db"
WAL="PRAGMA journal_mode=WAL;"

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

echo "rows for hiking: $(search_sql hiking | sqlite3 "$DB" | wc -l), glacier: $(search_sql glacier | sqlite3 "$DB" | wc -l)"
time_sql "search statement, 60 hits (hiking)" "$WAL" "$(search_sql hiking)"
time_sql "search statement, 5 hits (glacier)" "$WAL" "$(search_sql glacier)"
