#!/usr/bin/env bash
# Proves that the built Quorvane VST3 bundle works in Ardour 7, headless:
# Ardour's own VST3 scanner indexes it, ardour7-lua (Dummy backend: no sound
# card, no JACK) puts it on an audio track of a new session, the session is
# saved and loaded again with the bundled preset as the plug-in's state, and
# the track's meter shows the plug-in shaping the Dummy backend's sine (397 Hz
# at -18 dBFS on the first capture port):
# the output differs from the dry input, "Amp gain" moves it, "Bypass" gives
# the dry input back.
#
#   tools/ardour/ardour_plays_plugin.sh BUNDLE_DIR SCRATCH_DIR [STATE_FILE]
#
#   BUNDLE_DIR   the Quorvane.vst3 folder, e.g.
#                build/release/hosts/vst3/quorvane_vst3_artefacts/Release/VST3/Quorvane.vst3
#   SCRATCH_DIR  a folder of this check's own; its home/, vst3/, session/ and
#                *.log are replaced on every run. Ardour's settings and
#                plug-in cache go to SCRATCH_DIR/home (HOME and XDG_* point
#                there), the plug-in is searched for only in SCRATCH_DIR/vst3:
#                nothing of the machine's ~/.vst3 or Ardour set-up is touched.
#   STATE_FILE   plug-in state to play (default data/examples/green_into_crunch.preset)
#
# The track is mono (a guitar's) unless QV_ARDOUR_TRACK_INPUTS=2 makes it
# stereo. ARDOUR_LUA and ARDOUR_VST3_SCANNER override where ardour7-lua and
# Ardour's ardour-vst3-scanner are. QV_ARDOUR_RENAMED=1 runs a copy of
# Ardour's Lua session program (ARDOUR_LUASESSION, default
# /usr/lib/ardour7/luasession) from a temporary folder under a name without
# "ardour" in its path, as a DAW built on Ardour would be: the plug-in has
# to play there as it does in Ardour itself. Exit 0 with a PASS line, else 1
# with the reason.
# QV_ARDOUR_EXPORT_SECONDS=N exports instead: Ardour's SinGen plays a 440 Hz
# tone into the plug-in, ardour7-export (ARDOUR_EXPORT overrides where it is)
# renders N seconds to SCRATCH_DIR/export.wav, and the check fails on any
# run of digital silence in it.
# After a run, SCRATCH_DIR/session/ is an Ardour session to open in the GUI.
set -u

fail() {
  echo "FAIL: ardour_plays_plugin: $*"
  exit 1
}

[ $# -ge 2 ] || { sed -n '2,/^set -u/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 2; }

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
bundle_arg="$1"
scratch_arg="$2"
state="${3:-$repo/data/examples/green_into_crunch.preset}"
lua_script="$here/ardour_plays_plugin.lua"
started=$(date +%s.%N)

ardour_lua="${ARDOUR_LUA:-$(command -v ardour7-lua || true)}"
if [ -z "$ardour_lua" ] || [ ! -x "$ardour_lua" ]; then
  fail "ardour7-lua not found (Debian package ardour, or set ARDOUR_LUA)"
fi
scanner="${ARDOUR_VST3_SCANNER:-/usr/lib/ardour7/ardour-vst3-scanner}"
[ -x "$scanner" ] || fail "Ardour's VST3 scanner not found at $scanner (set ARDOUR_VST3_SCANNER)"

renamed=""
if [ "${QV_ARDOUR_RENAMED:-0}" = 1 ]; then
  luasession="${ARDOUR_LUASESSION:-/usr/lib/ardour7/luasession}"
  [ -x "$luasession" ] || fail "Ardour's Lua session program not found at $luasession (set ARDOUR_LUASESSION)"
  renamed="$(mktemp -d "${TMPDIR:-/tmp}/qvdaw.XXXXXX")" || fail "cannot make a temporary folder"
  trap 'rm -rf -- "$renamed"' EXIT
  case "$renamed" in *[Aa][Rr][Dd][Oo][Uu][Rr]*) fail "the temporary folder $renamed names Ardour (set TMPDIR)" ;; esac
  cp -- "$luasession" "$renamed/daw-session" || fail "cannot copy $luasession"
  libs="$(dirname "$luasession")"
  cat > "$renamed/daw" <<EOF || fail "cannot write the renamed program's launcher"
#!/bin/sh
export LD_LIBRARY_PATH="$libs\${LD_LIBRARY_PATH:+:\$LD_LIBRARY_PATH}"
export ARDOUR_DATA_PATH=/usr/share/ardour7 ARDOUR_CONFIG_PATH=/etc/ardour7 ARDOUR_DLL_PATH="$libs" VAMP_PATH="$libs/vamp"
exec "$renamed/daw-session" "\$@"
EOF
  chmod +x "$renamed/daw"
  ardour_lua="$renamed/daw"
fi

[ -d "$bundle_arg" ] || fail "no bundle folder $bundle_arg"
bundle="$(cd "$bundle_arg" && pwd -P)"
binary="$(find "$bundle/Contents/x86_64-linux" -maxdepth 1 -name '*.so' 2>/dev/null | head -n 1)"
[ -n "$binary" ] || fail "$bundle is not a Linux VST3 bundle (no Contents/x86_64-linux/*.so)"
[ -f "$state" ] || fail "no state file $state"
state="$(cd "$(dirname "$state")" && pwd -P)/$(basename "$state")"

mkdir -p "$scratch_arg" || fail "cannot create $scratch_arg"
scratch="$(cd "$scratch_arg" && pwd -P)"
home="$scratch/home"
search="$scratch/vst3"
session="$scratch/session"
rm -rf -- "$home" "$search" "$session" "$scratch"/*.log
mkdir -p "$home/.config/ardour7" "$home/.cache" "$home/.local/share" "$search" || fail "cannot populate $scratch"

# A copy, not a link: the check plays one fixed binary even if the build
# folder is rebuilt meanwhile (Ardour's scan cache is keyed by the file's
# time). sharedfolder.txt inside still points at the data the build made.
cp -RL -- "$bundle" "$search/Quorvane.vst3" || fail "cannot copy $bundle"
# Ardour takes its scan entry for stale unless it is newer, by whole seconds,
# than the binary: a copy made the second the scanner runs would not count.
find "$search/Quorvane.vst3" -exec touch -h -d "@$(( $(date +%s) - 2 ))" {} + || fail "cannot date the copy"

# Ardour hides its Dummy backend unless told otherwise; the VST3 path is
# searched besides the standard folders (which the private HOME leaves empty).
cat > "$home/.config/ardour7/config" <<EOF || fail "cannot write Ardour's config"
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="plugin-path-vst3" value="$search"/>
  </Config>
</Ardour>
EOF

export HOME="$home"
export XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" XDG_DATA_HOME="$home/.local/share"
unset XDG_STATE_HOME JACK_DEFAULT_SERVER

child=""
cleanup() {
  if [ -n "$child" ] && kill -0 "$child" 2>/dev/null; then
    kill -TERM "$child" 2>/dev/null
    sleep 1
    kill -KILL "$child" 2>/dev/null
  fi
  [ -n "$renamed" ] && rm -rf -- "$renamed"
}
trap cleanup EXIT
trap 'cleanup; fail "interrupted"' INT TERM

# run LOG SECONDS COMMAND...: COMMAND under timeout (which, not in the
# foreground, takes the command's own children down with it), output to LOG.
run() {
  local log="$1" seconds="$2"
  shift 2
  timeout -k 5 "$seconds" "$@" > "$log" 2>&1 &
  child=$!
  wait "$child"
  local rc=$?
  child=""
  return $rc
}

show_log() {
  echo "---- $1 (last lines) ----"
  tail -n 25 "$1"
  echo "----"
}

# 1. Ardour's scanner, as its plug-in manager runs it, writes the index
#    entry ardour7-lua reads (the headless tool itself only reads the cache).
scan_log="$scratch/scan.log"
run "$scan_log" 30 env LD_LIBRARY_PATH="$(dirname "$scanner")${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
    "$scanner" -v -f "$search/Quorvane.vst3"
rc=$?
cache="$(grep -l 'name="Quorvane"' "$XDG_CACHE_HOME"/ardour7/vst/*.v3i 2>/dev/null | head -n 1)"
if [ $rc -ne 0 ] || [ -z "$cache" ]; then
  show_log "$scan_log"
  fail "Ardour's VST3 scanner did not index the plug-in (exit $rc)"
fi
grep -q 'category="Fx|Distortion"' "$cache" || fail "scanner lists the plug-in outside Fx|Distortion: $(grep -o 'category="[^"]*"' "$cache")"
echo "scan: $(grep -o '<VST3Info [^>]*' "$cache" | grep -o 'name="[^"]*"\|vendor="[^"]*"\|category="[^"]*"\|n_inputs="[^"]*"\|n_outputs="[^"]*"' | tr '\n' ' ')"

# 2. and 3. The two Lua phases (see ardour_plays_plugin.lua for why two).
phase() {
  local name="$1" seconds="$2"
  shift 2
  local log="$scratch/$name.log"
  run "$log" "$seconds" "$ardour_lua" "$lua_script" "$name" "$session" qvcheck "$@"
  local rc=$?
  grep '^qv-ardour: ' "$log" | sed 's/^qv-ardour: /'"$name"': /'
  if ! grep -q "^qv-ardour: OK $name" "$log"; then
    show_log "$log"
    local reason
    reason="$(grep -m1 '^qv-ardour: FAIL' "$log" | sed 's/^qv-ardour: FAIL [a-z]* //')"
    [ $rc -eq 124 ] || [ $rc -eq 137 ] && reason="${reason:-ardour7-lua did not finish within ${seconds}s}"
    fail "$name phase: ${reason:-ardour7-lua stopped (exit $rc) before it finished}"
  fi
}
phase build 25

# An export instead of the meter: ardour7-export renders the session range
# to a file, and every run of digital silence in it (32 samples of exact
# zeros or more on a side) is a block the plug-in dropped.
if [ -n "${QV_ARDOUR_EXPORT_SECONDS:-}" ]; then
  exporter="${ARDOUR_EXPORT:-$(command -v ardour7-export || true)}"
  [ -n "$exporter" ] && [ -x "$exporter" ] || fail "ardour7-export not found (Debian package ardour, or set ARDOUR_EXPORT)"
  phase stage 25 "$state"
  export_log="$scratch/export.log"
  run "$export_log" 300 "$exporter" -b 16 -o "$scratch/export.wav" "$session" qvcheck
  rc=$?
  if [ $rc -ne 0 ] || [ ! -s "$scratch/export.wav" ]; then
    show_log "$export_log"
    fail "ardour7-export did not write the file (exit $rc)"
  fi
  report="$(python3 - "$scratch/export.wav" <<'EOF'
import array, sys, wave
w = wave.open (sys.argv[1], "rb")
channels, rate = w.getnchannels (), w.getframerate ()
assert w.getsampwidth () == 2, "expected 16-bit samples"
samples = array.array ("h", w.readframes (w.getnframes ()))
frames = len (samples) // channels
runs = []
for c in range (channels):
    start = None
    for i in range (frames + 1):
        zero = i < frames and samples[i * channels + c] == 0
        if zero and start is None:
            start = i
        elif not zero and start is not None:
            if i - start >= 32:
                runs.append (i - start)
            start = None
total = sum (runs) / rate / channels
longest = max (runs) / rate if runs else 0.0
peak = max ((abs (v) for v in samples), default = 0) / 32768.0
print ("%.2f s of audio, %d runs of silence, %.3f s in all (per side), longest %.3f s, peak %.3f"
       % (frames / rate, len (runs), total, longest, peak))
print ("SILENT" if runs else "CLEAN")
EOF
)" || fail "cannot read the export"
  echo "export: $(echo "$report" | head -n 1)"
  [ "$(echo "$report" | tail -n 1)" = CLEAN ] || fail "the export drops out: $(echo "$report" | head -n 1)"
  echo "PASS: Ardour exported Quorvane without a gap: $(echo "$report" | head -n 1)"
  exit 0
fi

phase play 40 "$state"

elapsed=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
summary="$(grep -h '^qv-ardour: OK play' "$scratch/play.log" | sed 's/^qv-ardour: OK play //')"
echo "PASS: Ardour ($("$ardour_lua" -V 2>/dev/null | head -n 1 | awk '{ print $NF }')) scanned, loaded and played Quorvane; dBFS: $summary (${elapsed}s)"
