#!/bin/sh
# Front door: VORANTIS in front of a board, on one connection.
#
#   front-door.sh [--time-limit SECONDS] PORT BOARD-COMMAND [ARGUMENTS...]
#
# Run it on the caller's connection as standard input and output (socat EXEC, inetd, sshd's
# ForceCommand, or a systemd socket unit with Accept=yes and StandardInput=socket). Give the
# listener a backlog that holds every caller who may connect at once, and a limit on the calls
# it serves together, for socat:
#
#   socat TCP-LISTEN:2323,reuseaddr,fork,backlog=16384,max-children=10000 \
#     EXEC:"/opt/door/front-door.sh 1 BOARD",nofork,su=bbs
#
# (socat's default of 5, or any queue that overflows, leaves callers of a burst connected to
# nobody; the kernel caps the backlog at net.core.somaxconn, see the README; max-children is as
# many calls as the host can hold at once, and later callers wait in the backlog). nofork runs
# this script on the caller's socket itself, with no socat process in between; su= runs it as
# the board's user even when socat was started as root. It runs the door
# on that connection and reads its exit status the way the board's DOS batch file did:
#
#   100  the caller chose to log on: the board is started on the same, still open, connection
#   99   the caller has gone or chose to log off: the line has been dropped, nothing follows
#   else a set-up fault (see vorantis.log and the door's standard error): nobody is let in
#
# --time-limit: how long a caller may stay in the door, in seconds (600 unless given; 0 for no
# limit). When it is up the door is stopped as at any stop (it ends with 255), the connection
# ends with this script, nobody reaches the board, and the line below says "time limit". The
# limit covers the door only, never the board.
#
# fossil.cfg beside the door must serve PORT on stdio (with `telnet` when the connection comes
# straight from a telnet client). The door's standard error, and the one line this script adds
# ("front-door: vorantis ended with N", or "front-door: vorantis stopped: time limit"), go to
# the standard error of whatever started it: socat's, inetd's or the journal.
me=front-door
usage() {
  echo "usage: front-door.sh [--time-limit SECONDS] PORT BOARD-COMMAND [ARGUMENTS...]" >&2
  exit 2
}
limit=600
case ${1-} in
  --time-limit) [ $# -ge 2 ] || usage; limit=$2; shift 2 ;;
  --time-limit=*) limit=${1#*=}; shift ;;
esac
case $limit in '' | *[!0-9]* | ??????????*) usage ;; esac  # up to 9 digits: the shell's numbers
[ $# -ge 2 ] || usage
here=$(dirname -- "$0")
port=$1
shift

# A signal must never cost the status line, nor the board of a caller who logged on: socat ends
# its child with SIGTERM once the connection is closed, a hang-up may come as SIGHUP, a Ctrl-C or
# Ctrl-\ typed once the door has handed the terminal back reaches this script too, and a closed
# standard error raises SIGPIPE. The door deals with each itself. Handlers rather than ignoring:
# exec gives the door and the board their default actions back.
trap : HUP INT QUIT PIPE TERM ALRM USR1 USR2 VTALRM PROF XCPU XFSZ IO PWR

if [ "$limit" -eq 0 ]; then
  "$here/vorantis" "$port"
  status=$?
else
  # --foreground: the door stays in the terminal's foreground process group (it reads the
  # caller's keys and sets raw mode); the door's own status is kept, so a log-on that came just
  # as the limit was up still lets the caller in. KILL follows if the door does not stop.
  started=$(date +%s)
  timeout --foreground --preserve-status --kill-after=10 "$limit" "$here/vorantis" "$port"
  status=$?
  if [ "$status" -ne 100 ] && [ "$status" -ne 99 ] && [ $(($(date +%s) - started)) -ge "$limit" ]; then
    echo "$me: vorantis stopped: time limit" >&2
    exit 0
  fi
fi
echo "$me: vorantis ended with $status" >&2
if [ "$status" -eq 100 ]; then
  exec "$@"
fi
exit 0
