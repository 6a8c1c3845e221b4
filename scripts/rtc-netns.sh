#!/usr/bin/env bash
# Runs CMD... in a network namespace of its own where every address is on the
# loopback range: lo up, and a veth pair zr0/zr1 with 127.0.0.2 on zr0, which
# the room server (janus, ice_enforce_list "zr0") and the engine offer as
# their only ICE candidates. Media never reaches the machine's other
# addresses. Needs no root: an unprivileged user namespace is enough. The
# display and the session bus are reached through their socket files.
#   scripts/rtc-netns.sh CMD [ARGS...]
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: rtc-netns.sh CMD [ARGS...]" >&2
  exit 2
fi

if [ "${ZELVORA_RTC_NETNS_INSIDE:-}" != "1" ]; then
  # Inside, the user keeps its own id (with the namespace's network rights),
  # so that the session bus, which checks the caller's id, still accepts it;
  # where unshare cannot keep capabilities, the user becomes root inside.
  if unshare -c -n --keep-caps true 2>/dev/null; then
    UNSHARE=(unshare -c -n --keep-caps)
  elif unshare -rn true 2>/dev/null; then
    UNSHARE=(unshare -rn)
  else
    echo "rtc-netns: user namespaces are not available (unshare -rn failed); media tests need them" >&2
    exit 1
  fi
  # A bus given as an abstract socket cannot be reached from a new network
  # namespace; a path can.
  case "${DBUS_SESSION_BUS_ADDRESS:-}" in
    *abstract=*)
      echo "rtc-netns: the session bus is an abstract socket; it is not reachable inside" >&2
      ;;
  esac
  export ZELVORA_RTC_NETNS_INSIDE=1
  exec "${UNSHARE[@]}" "$0" "$@"
fi

ip link set lo up
ip link add zr0 type veth peer name zr1
ip addr add 127.0.0.2/32 dev zr0
ip link set zr0 up
ip link set zr1 up
for dev in all zr0 zr1; do
  sysctl -qw "net.ipv4.conf.$dev.route_localnet=1" 2>/dev/null ||
    echo 1 > "/proc/sys/net/ipv4/conf/$dev/route_localnet"
  sysctl -qw "net.ipv4.conf.$dev.accept_local=1" 2>/dev/null ||
    echo 1 > "/proc/sys/net/ipv4/conf/$dev/accept_local"
done
export ZELVORA_RTC_ICE_IFACE=${ZELVORA_RTC_ICE_IFACE:-zr0}
export ZELVORA_RTC_LOCAL_IP=${ZELVORA_RTC_LOCAL_IP:-127.0.0.2}
unset ZELVORA_RTC_NETNS_INSIDE
exec "$@"
