#!/usr/bin/env bash
# Installs what is missing, builds, starts a private MariaDB server and runs every test under a virtual display.
# At its end it prints what each step took: each tree's build and each label's tests, wall and CPU time.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build="${VELQUOR_BUILD_DIR:-$here/build}"
mkdir -p "$build"
# Every timed step appends a line here (scripts/timed.sh); the summary below reads it.
export VELQUOR_TIMINGS="$build/timings.txt"
: >"$VELQUOR_TIMINGS"
"$here/scripts/setup.sh" || exit 1

work=$(mktemp -d "${TMPDIR:-/tmp}/velquor-server-XXXXXX")
cleanup() {
  "$here/scripts/test-server.sh" stop "$work"
  rm -rf "$work"
}
trap cleanup EXIT
if "$here/scripts/test-server.sh" start "$work"; then
  # shellcheck disable=SC1091
  . "$work/env"
else
  echo "The private MariaDB server did not start:" >&2
  cat "$work/install.log" "$work/mysqld.err" 2>/dev/null | tail -20 >&2
  exit 1
fi

cd "$build" || exit 1
"$here/scripts/timed.sh" "$VELQUOR_TIMINGS" "ctest" \
  xvfb-run -a -s "-screen 0 1600x1000x24" ctest --output-on-failure -j "$(nproc)" "$@"
status=$?
"$here/scripts/times-summary.sh" "$VELQUOR_TIMINGS"
exit $status
