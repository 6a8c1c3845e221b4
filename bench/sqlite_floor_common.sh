# shellcheck shell=bash
# Sourced by the benches' sqlite_floor.sh: runs a benchmark that keeps its
# store file, then times statements directly in the sqlite3 shell on that
# file, the floor that the benchmark's own figures are read against.
#   source "$ROOT/bench/sqlite_floor_common.sh"
#   floor_bench <bench folder> <title> <db glob in the kept folder> [bench args...]
#   time_sql <label> <setup> <sql> [rounds]
# BUILD_DIR, ROUNDS and LABEL_WIDTH come from the caller.

# Runs bench/<folder>/bench_<folder> keeping its files; sets DB to the store file.
floor_bench() {
  local name=$1 title=$2 glob=$3
  shift 3
  local bench="$BUILD_DIR/bench/$name/bench_$name"
  [ -x "$bench" ] || { echo "missing $bench: build the bench_$name target first" >&2; exit 1; }
  command -v sqlite3 >/dev/null || { echo "sqlite3 shell missing (scripts/bootstrap.sh installs it)" >&2; exit 1; }
  KEEP=$(mktemp -d)
  trap 'rm -rf "$KEEP"' EXIT
  echo "== $title benchmark (file kept in $KEEP)"
  ZELVORA_BENCH_KEEP="$KEEP" "$bench" "$@" 2>&1 | grep -vE '^\*\*\*|^$'
  # shellcheck disable=SC2086 # the glob is meant to expand
  DB=$(ls "$KEEP"/$glob | head -n1)
  echo
  echo "== sqlite3 shell on the same file ($(sqlite3 --version | cut -d' ' -f1))"
}

# Mean wall time of one statement (group) in ms: ROUNDS copies run in one
# shell, less the same shell with none, divided by ROUNDS. The shell's own
# timer is too coarse for sub-millisecond statements.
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
  awk -v l="$label" -v e="$empty" -v f="$full" -v r="$rounds" -v w="${LABEL_WIDTH:-36}" \
    'BEGIN { printf "%-*s %9.3f ms  (%d rounds)\n", w, l, (f - e) / r / 1e6, r }'
}
