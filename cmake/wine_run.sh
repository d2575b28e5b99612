#!/bin/sh
# The emulator of the Windows cross build:
#   wine_run.sh WINE PREFIX PROGRAM [ARGUMENTS...]
# runs a Windows program under WINE in the wine prefix PREFIX, with no
# display, no debug channels and no offer to install Mono or Gecko, so that
# nothing ever waits for a person.
set -e
wine=$1
prefix=$2
shift 2
case $prefix in
/*) ;;
*) prefix=$PWD/$prefix ;;
esac
unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# The first program of a wine session starts the session's background
# processes (wineserver, services, explorer), which inherit its stdout and
# stderr and hold them open for seconds after it ends; ctest and the test
# discovery wait for that. So the session is started, when it is not running
# already, by a program whose output goes nowhere.
"$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
exec "$wine" "$@"
