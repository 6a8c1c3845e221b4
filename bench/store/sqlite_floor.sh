#!/usr/bin/env bash
# Runs the store benchmark, keeping its 100,000-message file, then times the
# same statements directly in the sqlite3 shell on that file: the floor that
# the store's own figures are read against.
#   bench/store/sqlite_floor.sh [build-dir]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD_DIR=${1:-$ROOT/build}
ROUNDS=${ROUNDS:-20}
source "$ROOT/bench/sqlite_floor_common.sh"
floor_bench store store "*.db" --benchmark_min_time=0.5
time_sql "page of 30 older messages" "PRAGMA journal_mode=WAL;" \
  "SELECT * FROM messages WHERE conversation_id = 'conv-0500' AND is_deleted = 0 AND seq_id < 60 ORDER BY seq_id DESC LIMIT 30;" 2000
time_sql "conversation list, 1000 rows" "PRAGMA journal_mode=WAL;" \
  "SELECT c.*, m.id, m.content, m.content_type, m.is_recalled, m.created_at,
     CASE WHEN c.type = 1 AND m.id IS NOT NULL THEN COALESCE(f.display_name, gm.display_name, m.sender_id) END,
     MAX(COALESCE(c.last_message_time, 0), COALESCE(m.created_at, 0)) AS z_time
   FROM conversations c
   LEFT JOIN messages m ON m.rowid = (SELECT rowid FROM messages WHERE conversation_id = c.id AND is_deleted = 0 ORDER BY seq_id DESC LIMIT 1)
   LEFT JOIN friends f ON c.type = 1 AND f.user_id = m.sender_id
   LEFT JOIN group_members gm ON c.type = 1 AND gm.conv_id = c.id AND gm.user_id = m.sender_id
   ORDER BY c.pinned DESC, z_time DESC;"
time_sql "search all messages (no hit)" "PRAGMA journal_mode=WAL;" \
  "SELECT id, conversation_id, sender_id, content, content_type, seq_id, created_at FROM messages
   WHERE content LIKE '%zebra%' ESCAPE '\\' AND content_type IN (0, 10, 11, 12) AND is_deleted = 0 AND is_recalled = 0
   ORDER BY +created_at DESC LIMIT 60;"
time_sql "insert 500 messages, one transaction" "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;" \
  "BEGIN; DELETE FROM messages WHERE conversation_id = 'floor';
   WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 500)
   INSERT INTO messages (id, conversation_id, sender_id, content, content_type, seq_id, created_at)
   SELECT 'floor-' || x, 'floor', 'user-1', 'an ordinary message ' || x, 0, x, 1700000000000 + x FROM n; COMMIT;"
echo "(each insert round also deletes the previous round's 500 rows)"
time_sql "open and read the schema" "" ".open $DB
SELECT count(*) FROM sqlite_master;"
