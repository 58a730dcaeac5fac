#!/usr/bin/env bash
# Installs what is missing, builds the program (the test programs are ./test.sh's), puts its help page,
# agreement and default settings beside it, and starts it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build="${VELQUOR_BUILD_DIR:-$here/build}"
VELQUOR_BUILD_TARGET=velquor "$here/scripts/setup.sh"
for f in help.html eula.dat; do
  cp -f "$here/res/install/$f" "$build/$f"
done
# The settings may have been changed since: only a missing file is put in place.
[ -e "$build/velquor.ini" ] || cp "$here/res/install/velquor.ini" "$build/velquor.ini"
exec "$build/velquor" "$@"
