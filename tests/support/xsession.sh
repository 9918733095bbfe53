#!/usr/bin/env bash
# Runs a command under a private X server with a window manager (openbox) and a
# private session bus, then stops all three. The command's exit code is kept.
# The command starts only once the window manager manages the screen; on a busy
# machine that can take many seconds, so every wait has a generous deadline and
# a failure to start says which part did not come up. -noreset: an X server
# resets whenever its last client leaves, and a client connecting during that
# reset (openbox, after the first probe) is turned away.
set -u
tmp=$(mktemp -d)
xpid=
cleanup() {
    if [ -n "$xpid" ]; then
        kill "$xpid" 2>/dev/null
        wait "$xpid" 2>/dev/null
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -ge "$end" ] && return 1
        sleep 0.05
    done
}

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xpid=$!
if ! wait_for 60 test -s "$tmp/display"; then
    echo "xsession: Xvfb did not start" >&2
    cat "$tmp/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$(cat "$tmp/display")"
unset WAYLAND_DISPLAY
export XAUTHORITY=/dev/null
export PEMTAK_XSESSION_LOG="$tmp/openbox.log"

# The private session bus starts no service on demand (no keyring of the developer's).
dbus-run-session --config-file="$(dirname "${BASH_SOURCE[0]}")/session-bus.conf" -- bash -c '
    openbox --sm-disable >"$PEMTAK_XSESSION_LOG" 2>&1 &
    wm=$!
    trap "kill $wm 2>/dev/null; wait $wm 2>/dev/null" EXIT
    # Openbox names its check window once it has taken over the screen.
    managing() {
        local id
        id=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -o "0x[0-9a-f]*") &&
            xprop -id "$id" _NET_WM_NAME 2>/dev/null | grep -q "\"Openbox\""
    }
    end=$((SECONDS + 60))
    until managing; do
        if ! kill -0 $wm 2>/dev/null || [ "$SECONDS" -ge "$end" ]; then
            echo "xsession: openbox did not start" >&2
            cat "$PEMTAK_XSESSION_LOG" >&2
            exit 1
        fi
        sleep 0.05
    done
    "$@"' xsession "$@"
