#!/usr/bin/env bash
# Runs a command under a private X server with a window manager (openbox) and a
# private session bus, then stops all three. The command's exit code is kept.
set -u
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xpid=$!
for _ in $(seq 200); do [ -s "$tmp/display" ] && break; sleep 0.05; done
if [ ! -s "$tmp/display" ]; then
    echo "xsession: Xvfb did not start" >&2; cat "$tmp/xvfb.log" >&2; kill "$xpid" 2>/dev/null; exit 1
fi
export DISPLAY=":$(cat "$tmp/display")"
unset WAYLAND_DISPLAY
export XAUTHORITY=/dev/null

dbus-run-session -- bash -c '
    openbox --sm-disable >/dev/null 2>&1 &
    wm=$!
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        sleep 0.05
    done
    "$@"
    rc=$?
    kill "$wm" 2>/dev/null
    exit $rc' xsession "$@"
rc=$?
kill "$xpid" 2>/dev/null
wait "$xpid" 2>/dev/null
exit $rc
