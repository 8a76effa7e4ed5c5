#!/bin/sh
# Front door: VORANTIS in front of a board, on one connection.
#
#   front-door.sh [--time-limit SECONDS] [--proxy-from LIST] [--log FILE] PORT BOARD-COMMAND [ARGUMENTS...]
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
# ends with this script, and nobody reaches the board. The limit covers the door only.
#
# The caller's address reaches the door and the board in VORANTIS_CALLER_ADDR (and its port in
# VORANTIS_CALLER_PORT, when known), from the first of: a PROXY header (--proxy-from), the peer
# of the socket on standard input (socat with nofork, systemd, inetd), sshd's SSH_CONNECTION or
# SSH_CLIENT, socat's SOCAT_PEERADDR, systemd's REMOTE_ADDR; "unknown" otherwise.
#
# --proxy-from LIST: the connection comes from a TCP balancer that sends a PROXY header (version
# 1 or 2) first; LIST holds the balancers' addresses or prefixes, separated by commas. A call
# from elsewhere, or without a whole header within 5 s, is refused and the door never runs; a
# balancer's health check (a version 2 LOCAL header, or a connection that closes before its first
# byte) ends the call quietly.
#
# One line per call goes to standard error, for people and for fail2ban:
#
#   front-door: caller=ADDRESS outcome=OUTCOME status=N
#
# OUTCOME: logged-on, logged-off, hung-up, no-answer, time-limit, refused, stopped or fault; N is
# the door's exit status, "-" when it did not run. A refused call has a line before it,
# "front-door: refused: REASON". fossil.cfg beside the door must serve PORT on stdio (with
# `telnet` when the connection comes straight from a telnet client).
#
# --log FILE: this script's lines and the door's standard error are appended to FILE, each of
# this script's lines after the local time (2027-01-03T07:12:45+0000). When FILE cannot be
# opened they go to the system log instead (tag front-door.sh, as the journal has the script's
# standard error) and the door's are dropped, never to
# the caller's screen.
# Without it they go to the standard error of whatever started this script: socat's, inetd's or
# the journal.
me=front-door
usage() {
  echo "usage: front-door.sh [--time-limit SECONDS] [--proxy-from LIST] [--log FILE] PORT BOARD-COMMAND [ARGUMENTS...]" >&2
  exit 2
}
limit=600
# An option given with an empty value still counts: an empty list refuses every call and an empty
# log path goes to the system log, never a header read as keys or a line on the caller's screen.
proxy= proxied=
log= logged=
while :; do
  case ${1-} in
    --time-limit | --proxy-from | --log)
      [ $# -ge 2 ] || usage
      case $1 in --time-limit) limit=$2 ;; --proxy-from) proxy=$2 proxied=1 ;; --log) log=$2 logged=1 ;; esac
      shift 2 ;;
    --time-limit=*) limit=${1#*=}; shift ;;
    --proxy-from=*) proxy=${1#*=} proxied=1; shift ;;
    --log=*) log=${1#*=} logged=1; shift ;;
    *) break ;;
  esac
done

# The log first, so that even a usage error goes there rather than to an SSH caller's screen.
# The test opens it in a subshell: a failed redirection of exec would end this script.
to=stderr
if [ -n "$logged" ]; then
  if [ -n "$log" ] && (: >>"$log") 2>/dev/null; then
    exec 2>>"$log"
    to=file
  else
    exec 2>/dev/null
    to=syslog
  fi
fi
say() {
  case $to in
    file) printf '%s %s: %s\n' "$(date +%Y-%m-%dT%H:%M:%S%z)" "$me" "$1" >&2 ;;
    # as the journal and syslog write the status line everywhere else (front-door.sh[PID]:
    # front-door: ...), so that the shipped filter and the journal's jail still read it
    syslog) logger -t front-door.sh --id=$$ -- "$me: $1" 2>/dev/null ;;
    *) printf '%s: %s\n' "$me" "$1" >&2 ;;
  esac
}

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

# Only this script says where the door's outcome goes, and nothing of it reaches the board.
unset VORANTIS_OUTCOME_FD VORANTIS_CALLER_ADDR VORANTIS_CALLER_PORT

# The helper lies beside the door program: here in the build, or beside the installed door that
# the door directory's link names.
helper=$here/vorantis-caller
[ -x "$helper" ] || helper=$(dirname -- "$(readlink -f -- "$here/vorantis")")/vorantis-caller
[ -x "$helper" ] || helper=/usr/lib/vorantis/vorantis-caller
if [ -n "$proxied" ]; then
  found=$("$helper" --proxy-from "$proxy")
else
  found=$("$helper")
fi
found_status=$?
case $found_status in
  0) ;;
  3) exit 0 ;;  # a balancer's health check: nobody called
  1)
    peer=${found%% *}
    say "refused: ${found#* }"
    say "caller=${peer:-unknown} outcome=refused status=-"
    exit 0 ;;
  *)
    if [ -n "$proxied" ]; then
      # a list it cannot read (2, said on standard error), or no helper to read the header
      say "refused: no PROXY header read (vorantis-caller ended with $found_status)"
      say "caller=unknown outcome=refused status=-"
      exit 0
    fi
    found=unknown ;;
esac
case $found in
  *' '*) VORANTIS_CALLER_ADDR=${found%% *} VORANTIS_CALLER_PORT=${found#* }; export VORANTIS_CALLER_PORT ;;
  *) VORANTIS_CALLER_ADDR=${found:-unknown} ;;
esac
export VORANTIS_CALLER_ADDR

# The door writes how the call ended (one word) on descriptor 8, a pipe read here; its standard
# output, the caller's line, is handed to it on 9 around the pipe.
outcome=
{
  if [ "$limit" -eq 0 ]; then
    word=$(exec 8>&1 1>&9 9>&-; VORANTIS_OUTCOME_FD=8 exec "$here/vorantis" "$port")
    status=$?
  else
    # --foreground: the door stays in the terminal's foreground process group (it reads the
    # caller's keys and sets raw mode); the door's own status is kept, so a log-on that came just
    # as the limit was up still lets the caller in. KILL follows if the door does not stop.
    started=$(date +%s)
    word=$(exec 8>&1 1>&9 9>&-
      VORANTIS_OUTCOME_FD=8 exec timeout --foreground --preserve-status --kill-after=10 "$limit" "$here/vorantis" "$port")
    status=$?
    if [ "$status" -ne 100 ] && [ "$status" -ne 99 ] && [ $(($(date +%s) - started)) -ge "$limit" ]; then
      outcome=time-limit
    fi
  fi
} 9>&1
if [ -z "$outcome" ]; then
  case $status in
    100) outcome=logged-on ;;
    99) case $word in logged-off | no-answer) outcome=$word ;; *) outcome=hung-up ;; esac ;;
    255 | 129 | 13[0-9] | 1[4-9][0-9]) outcome=stopped ;;  # or a signal ended it (128 + its number)
    *) outcome=fault ;;
  esac
fi
say "caller=$VORANTIS_CALLER_ADDR outcome=$outcome status=$status"
if [ "$outcome" = logged-on ]; then
  exec "$@"
fi
exit 0
