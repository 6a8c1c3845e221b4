#!/usr/bin/env bash
# Runs the contacts benchmark, keeping the store its sync filled with 5,000
# friends, then times the insert of 5,000 friend rows directly in the sqlite3
# shell on that file: the floor of the sync's store writes.
#   bench/contacts/sqlite_floor.sh [build-dir]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD_DIR=${1:-$ROOT/build}
ROUNDS=${ROUNDS:-5}
source "$ROOT/bench/sqlite_floor_common.sh"
floor_bench contacts contacts "contacts.db" --benchmark_filter='IncrementalSync|HundredBareGets'
time_sql "insert 5000 friends, one transaction" "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;" \
  "BEGIN; DELETE FROM friends;
   WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 5000)
   INSERT INTO friends (user_id, username, display_name, avatar_url, conversation_id, friendship_id,
                        raw_json, updated_at, version)
   SELECT 'f' || x, 'user' || x, 'name ' || x, NULL, 'c' || x, 'fs' || x,
          '{\"userId\":\"f' || x || '\",\"displayName\":\"name ' || x || '\"}', 1700000000, x FROM n;
   COMMIT;"
