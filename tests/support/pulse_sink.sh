# Sourced by the scripts that play sound: a private PulseAudio server with one null sink,
# "tessaly" (recorded from tessaly.monitor), on a socket in a scratch folder, so that nothing
# reaches a user's own sound server and nothing depends on one.
#   pulse_sink_start FOLDER  starts it with FOLDER/run as XDG_RUNTIME_DIR, exports that and
#                            PULSE_SERVER, and waits (10 seconds at most) until it answers;
#                            sets pulse_pid. Prints the server's log and fails when it does not.
#   pulse_sink_stop          ends it.
#   pulse_streams            prints how many sound streams are open on it; fails when it does not
#                            answer.
pulse_pid=

pulse_sink_start() {
  local folder=$1
  mkdir -p -m 700 "$folder/run"
  export XDG_RUNTIME_DIR="$folder/run" PULSE_SERVER="unix:$folder/pulse.sock"
  pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$folder/pulse.sock" \
    --load="module-null-sink sink_name=tessaly" >"$folder/pulse.log" 2>&1 &
  pulse_pid=$!
  for _ in $(seq 50); do
    pactl info >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  cat "$folder/pulse.log"
  return 1
}

pulse_sink_stop() {
  [ -z "$pulse_pid" ] || kill "$pulse_pid" 2>/dev/null
  pulse_pid=
}

pulse_streams() {
  local list
  list=$(pactl list short sink-inputs) || return 1
  if [ -z "$list" ]; then echo 0; else echo "$list" | wc -l; fi
}
