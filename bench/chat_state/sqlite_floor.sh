#!/usr/bin/env bash
# Runs the chat state benchmark, keeping its 100,000-message store file, then
# times the opening's page statement directly in the sqlite3 shell on that
# file: the floor that the opening's figure is read against.
#   bench/chat_state/sqlite_floor.sh [build-dir]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD_DIR=${1:-$ROOT/build}
ROUNDS=${ROUNDS:-2000}
source "$ROOT/bench/sqlite_floor_common.sh"
LABEL_WIDTH=44
floor_bench chat_state "chat state" "db/*.db"
time_sql "newest page of 30 of 10,000 (opening)" "PRAGMA journal_mode=WAL;" \
  "SELECT id, conversation_id, sender_id, content, content_type, seq_id, is_recalled, is_deleted, created_at, reply_to_json, voice_listened FROM messages WHERE conversation_id = 'big' AND is_deleted = 0 ORDER BY seq_id DESC LIMIT 30;"
