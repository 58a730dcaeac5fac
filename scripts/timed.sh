#!/usr/bin/env bash
# Runs a command and appends how long it took to a record file, one line a run:
#   NAME START END USER SYS STATUS   (START, END: seconds since the epoch; USER, SYS: CPU seconds of the command
#   and everything it started)
#   timed.sh RECORD NAME COMMAND [ARGS...]
#   timed.sh --env COMMAND [ARGS...]      (RECORD and NAME from VELQUOR_TIMINGS and VELQUOR_TIMING_LABEL; untimed
#                                          without a label)
# With RECORD empty the command only runs. ./test.sh sums the lines per tree and per label at its end. The
# command's exit status is passed on.
if [ "${1:-}" = --env ]; then
  # Only a test names its label: the build's listing of a program's tests is not timed.
  record=${VELQUOR_TIMINGS:-} name=${VELQUOR_TIMING_LABEL:-}
  [ -n "$name" ] || record=""
  shift
else
  record=$1 name=$2
  shift 2
fi
if [ -z "$record" ]; then exec "$@"; fi
start=$EPOCHREALTIME
TIMEFORMAT='%U %S'
exec 3>&1 4>&2
cpu=$( { time "$@" 1>&3 2>&4 3>&- 4>&-; } 2>&1 )
status=$?
exec 3>&- 4>&-
printf '%s %s %s %s %s\n' "$name" "$start" "$EPOCHREALTIME" "${cpu:-0 0}" "$status" >>"$record"
exit $status
