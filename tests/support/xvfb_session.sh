# Sourced by the end-to-end scripts: a private Xvfb server and helpers that watch the intro.
# Expects $work (a scratch folder) and optionally $xvfb_screen (WxHxDEPTH, default 1280x1024x24);
# sets DISPLAY, xvfb_pid and intro_pid, and cleans up on exit.
. "$(dirname "${BASH_SOURCE[0]}")/require_commands.sh"
require_commands Xvfb xdotool
intro_pid=
xvfb_pid=
trap 'kill "$intro_pid" "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT

Xvfb -displayfd 3 -screen 0 "${xvfb_screen:-1280x1024x24}" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(cat "$work/display")"
unset WAYLAND_DISPLAY

. "$(dirname "${BASH_SOURCE[0]}")/intro_watch.sh"
