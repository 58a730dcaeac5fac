#!/usr/bin/env bash
# Installs what is missing, builds, starts a private MariaDB server and runs every test under a virtual display.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/scripts/setup.sh" || exit 1
build="${VELQUOR_BUILD_DIR:-$here/build}"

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
xvfb-run -a -s "-screen 0 1600x1000x24" ctest --output-on-failure -j "$(nproc)" "$@"
status=$?
exit $status
