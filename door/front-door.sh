#!/bin/sh
# Front door: VORANTIS in front of a board, on one connection.
#
#   front-door.sh PORT BOARD-COMMAND [ARGUMENTS...]
#
# Run it on the caller's connection as standard input and output (socat EXEC, inetd, or a
# systemd socket unit with Accept=yes and StandardInput=socket). Give the listener a backlog that
# holds every caller who may connect at once, for socat:
#
#   socat TCP-LISTEN:2323,reuseaddr,fork,backlog=16384 EXEC:"/opt/door/front-door.sh 1 BOARD",nofork
#
# (socat's default of 5, or any queue that overflows, leaves callers of a burst connected to
# nobody; the kernel caps the backlog at net.core.somaxconn, see the README). nofork runs this
# script on the caller's socket itself, with no socat process in between. It runs the door
# on that connection and reads its exit status the way the board's DOS batch file did:
#
#   100  the caller chose to log on: the board is started on the same, still open, connection
#   99   the caller has gone or chose to log off: the line has been dropped, nothing follows
#   else a set-up fault (see vorantis.log and the door's standard error): nobody is let in
#
# fossil.cfg beside the door must serve PORT on stdio (with `telnet` when the connection comes
# straight from a telnet client). The door's standard error, and the one line this script adds,
# go to the standard error of whatever started it: socat's, inetd's or the journal.
if [ $# -lt 2 ]; then
  echo "usage: front-door.sh PORT BOARD-COMMAND [ARGUMENTS...]" >&2
  exit 2
fi
here=$(dirname "$0")
port=$1
shift
# socat ends its child with SIGTERM once the connection is closed, and a hang-up may come as
# SIGHUP: the door deals with both itself, and this script still reads and reports its status.
trap : HUP TERM

"$here/vorantis" "$port"
status=$?
echo "front-door: vorantis ended with $status" >&2
if [ "$status" -eq 100 ]; then
  exec "$@"
fi
exit 0
