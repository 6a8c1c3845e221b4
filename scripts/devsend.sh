#!/usr/bin/env bash
# Talks to a local zelvora-devserver started with --admin (scripts/run.sh does).
#
#   scripts/devsend.sh FROM TO CONTENT [CONTENT_TYPE]        one-to-one message
#   scripts/devsend.sh --group GROUP FROM CONTENT [CONTENT_TYPE]
#   scripts/devsend.sh --push USER FRAME_JSON                 any frame to USER's sockets
#   scripts/devsend.sh --version ANSWER_JSON                  the next version-check answer
#   scripts/devsend.sh --red-packet FROM CONVERSATION AMOUNT COUNT [TYPE [GREETING [TARGET]]]
#                      a red packet (CONVERSATION: a group name, a conversation id or
#                      a user name for the one-to-one chat; TYPE 1 group (default),
#                      0 one-to-one, 3 only for TARGET)
#
# Users are user names (or ids), groups names (or ids). A message is stored and
# delivered as if FROM had sent it from another device.
# Examples:
#   scripts/devsend.sh bob alice '周六见'
#   scripts/devsend.sh --group 周末爬山群 carol '到山脚了'
#   scripts/devsend.sh --push alice '{"type":"force_update","message":"请更新客户端","data":{"updateUrl":"https://example.com/d"}}'
#   scripts/devsend.sh --version '{"hasUpdate":true,"latestVersion":"9.9.9","releaseNotes":"新功能"}'
#   scripts/devsend.sh --red-packet alice 周末爬山群 10.00 3
#
# The server is DEVSERVER_ORIGIN, else http://127.0.0.1:$DEVSERVER_PORT (18080) inside the
# namespace of the run whose RUN_STATE (scripts/run.sh) is given, build/run-state by default.
set -euo pipefail

ORIGIN=${DEVSERVER_ORIGIN:-http://127.0.0.1:${DEVSERVER_PORT:-18080}}
# scripts/run.sh keeps its devserver in a network namespace of its own; its
# loopback is reached by joining that namespace.
NETNS=()
NETNS_PID_FILE=${RUN_STATE:-${BUILD_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build}/run-state}/netns.pid
if [ -z "${DEVSERVER_ORIGIN:-}" ] && [ -r "$NETNS_PID_FILE" ]; then
  netns_pid=$(cat "$NETNS_PID_FILE")
  if [[ $netns_pid =~ ^[0-9]+$ ]] && kill -0 "$netns_pid" 2>/dev/null; then
    NETNS=(nsenter -t "$netns_pid" -U -n --preserve-credentials)
  fi
fi

usage() {
  sed -n '4,11p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

# A shell text as a JSON string literal.
json_string() {
  local s=$1 out="" c i code
  for ((i = 0; i < ${#s}; i++)); do
    c=${s:i:1}
    case $c in
      '"') out+='\"' ;;
      '\') out+='\\' ;;
      $'\n') out+='\n' ;;
      $'\r') out+='\r' ;;
      $'\t') out+='\t' ;;
      *)
        printf -v code '%d' "'$c" 2>/dev/null || code=32
        if ((code >= 0 && code < 32)); then
          printf -v c '\\u%04x' "$code"
        fi
        out+=$c
        ;;
    esac
  done
  printf '"%s"' "$out"
}

content_type() {
  local t=${1:-0}
  [[ $t =~ ^[0-9]+$ ]] || { echo "CONTENT_TYPE must be a whole number" >&2; exit 2; }
  printf '%s' "$t"
}

post() {
  local rc=0
  ${NETNS[@]+"${NETNS[@]}"} curl --silent --show-error --fail-with-body \
    -H 'Content-Type: application/json' --data-binary "$2" "$ORIGIN$1" || rc=$?
  echo
  return "$rc"
}

[ $# -ge 1 ] || usage
case $1 in
  -h | --help) usage ;;
  -g | --group)
    [ $# -ge 4 ] && [ $# -le 5 ] || usage
    post /dev/send "{\"from\":$(json_string "$3"),\"group\":$(json_string "$2"),\"content\":$(json_string "$4"),\"contentType\":$(content_type "${5:-0}")}"
    ;;
  --push)
    [ $# -eq 3 ] || usage
    post /dev/push "{\"user\":$(json_string "$2"),\"frame\":$3}"
    ;;
  --version)
    [ $# -eq 2 ] || usage
    post /dev/version "$2"
    ;;
  --red-packet)
    [ $# -ge 5 ] && [ $# -le 8 ] || usage
    [[ $4 =~ ^[0-9]+(\.[0-9]{1,2})?$ ]] || { echo "AMOUNT must look like 10.00" >&2; exit 2; }
    target=""
    [ $# -ge 8 ] && target=",\"target\":$(json_string "$8")"
    post /dev/red-packet "{\"from\":$(json_string "$2"),\"conversationId\":$(json_string "$3"),\"totalAmount\":$(json_string "$4"),\"count\":$(content_type "$5"),\"type\":$(content_type "${6:-1}"),\"greeting\":$(json_string "${7:-}")$target}"
    ;;
  -*) usage ;;
  *)
    [ $# -ge 3 ] && [ $# -le 4 ] || usage
    post /dev/send "{\"from\":$(json_string "$1"),\"to\":$(json_string "$2"),\"content\":$(json_string "$3"),\"contentType\":$(content_type "${4:-0}")}"
    ;;
esac
