#!/usr/bin/env bash
# Proves that Ardour 7's own GUI shows the plug-in's editor and keeps playing
# through the plug-in while it is open. The headless check
# (ardour_plays_plugin.sh) runs first: it scans the bundle, builds a session
# with Quorvane on the track "Guitar", puts the state in and measures the
# plug-in's levels. Then the full Ardour program opens that session on a
# private Xvfb display with the Dummy backend; the session tells Ardour that
# the plug-in's window was open when it was saved, so Ardour opens the
# plug-in's own editor as it restores the session, as it does for a player.
# The check then finds that window (xdotool), grabs it (ImageMagick) and reads
# its pixels: the editor's amp view background, its title bar and the
# restored amplifier's art. A Lua callback hook (ui_scripts) writes the track's
# meter once a second: the level must stay at what the headless check
# measured, while the editor is open.
#
#   tools/ardour/ardour_shows_editor.sh BUNDLE_DIR SCRATCH_DIR [STATE_FILE]
#
#   BUNDLE_DIR   the Quorvane.vst3 folder
#   SCRATCH_DIR  a folder of this check's own (headless/, ardour.log,
#                meter.log and editor.png are replaced on every run); HOME and
#                XDG_* point below it, as in the headless check
#   STATE_FILE   plug-in state to play (default data/examples/green_into_crunch.preset)
#
# ARDOUR_GUI overrides the Ardour program (default: the "ardour" wrapper that
# sets Ardour's library and data paths); ARDOUR_LUA and ARDOUR_VST3_SCANNER
# pass on to the headless check. Needs Xvfb, xdotool and ImageMagick. Exit 0
# with a PASS line, else 1 with the reason. Everything started here (Xvfb,
# Ardour) is stopped by its PID before the script ends.
set -u

fail() {
  echo "FAIL: ardour_shows_editor: $*"
  exit 1
}

[ $# -ge 2 ] || { sed -n '2,/^set -u/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 2; }

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
bundle_arg="$1"
scratch_arg="$2"
state="${3:-$repo/data/examples/green_into_crunch.preset}"
started=$(date +%s.%N)

gui="${ARDOUR_GUI:-$(command -v ardour || command -v ardour7 || true)}"
[ -n "$gui" ] && [ -x "$gui" ] || fail "the Ardour program was not found (Debian package ardour, or set ARDOUR_GUI)"
for tool in Xvfb xdotool import convert; do
  command -v "$tool" > /dev/null || fail "$tool not found (Debian packages xvfb, xdotool, imagemagick)"
done
[ -d "$bundle_arg" ] || fail "no bundle folder $bundle_arg"

mkdir -p "$scratch_arg" || fail "cannot create $scratch_arg"
scratch="$(cd "$scratch_arg" && pwd -P)"
rm -rf -- "$scratch/headless" "$scratch/ardour.log" "$scratch/meter.log" "$scratch/editor.png" "$scratch/display"

xvfb=""
ardour_timeout=""
stop_pid() {
  local pid="$1"
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 0
  kill -TERM "$pid" 2>/dev/null
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.5
  done
  kill -KILL "$pid" 2>/dev/null
}
cleanup() {
  if [ -n "$ardour_timeout" ]; then
    # Ardour itself (the wrapper execs it) is timeout's only child.
    stop_pid "$(pgrep -P "$ardour_timeout" 2>/dev/null | head -n 1)"
    stop_pid "$ardour_timeout"
    wait "$ardour_timeout" 2>/dev/null
    ardour_timeout=""
  fi
  if [ -n "$xvfb" ]; then
    stop_pid "$xvfb"
    wait "$xvfb" 2>/dev/null
    xvfb=""
  fi
}
trap cleanup EXIT
trap 'cleanup; fail "interrupted"' INT TERM

# 1. The headless check, which leaves a session with the plug-in and its
#    state behind, and the levels it measured.
headless_log="$scratch/headless.log"
"$here/ardour_plays_plugin.sh" "$bundle_arg" "$scratch/headless" "$state" > "$headless_log" 2>&1
if ! grep -q '^PASS' "$headless_log"; then
  tail -n 30 "$headless_log"
  fail "the headless check failed, so Ardour's GUI was not tried"
fi
levels="$(grep -o 'dry [-0-9.]* wet [-0-9.]*' "$headless_log" | head -n 1)"
dry="$(echo "$levels" | awk '{ print $2 }')"
wet="$(echo "$levels" | awk '{ print $4 }')"
[ -n "$dry" ] && [ -n "$wet" ] || fail "no levels in the headless check's output"
echo "headless: dry $dry dBFS, wet $wet dBFS"

home="$scratch/headless/home"
session="$scratch/headless/session/qvcheck.ardour"
config="$home/.config/ardour7/config"
[ -f "$session" ] && [ -f "$config" ] || fail "the headless check left no session or settings in $scratch/headless"

# 2. Ardour started without a question: no first-run wizard (its marker),
#    the engine started at once on the Dummy backend with its fixed sines in
#    (the saved audio set-up and autostart), and the plug-in's window marked
#    open in the session's GUI state ("P-<route id>-<processor id>").
touch "$home/.config/ardour7/.a7" || fail "cannot write $home"
now=$(date +%s)
engine_state="    <Option name=\"try-autostart-engine\" value=\"1\"/>"
audio_setup="  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend=\"None (Dummy)\" driver=\"\" device=\"Sine Wave 1K, 1/3 Oct\" input-device=\"\" output-device=\"\" sample-rate=\"48000\" buffer-size=\"512\" n-periods=\"0\" input-latency=\"0\" output-latency=\"0\" input-channels=\"0\" output-channels=\"0\" active=\"1\" use-buffered-io=\"0\" midi-option=\"\" lru=\"$now\"/>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>"
grep -q '<Extra' "$config" && fail "Ardour's config already has an Extra section: $config"
awk -v opt="$engine_state" -v extra="$audio_setup" '
  /<\/Config>/ { print opt }
  /<\/Ardour>/ { print extra }
  { print }' "$config" > "$config.new" && mv "$config.new" "$config" || fail "cannot write $config"

route_id="$(grep -o '<Route [^>]*name="Guitar"[^>]*>' "$session" | grep -o ' id="[0-9]*"' | head -n 1 | tr -dc '0-9')"
proc_id="$(grep -o '<Processor [^>]*name="Quorvane"[^>]*type="vst3"[^>]*>' "$session" | grep -o ' id="[0-9]*"' | head -n 1 | tr -dc '0-9')"
[ -n "$route_id" ] && [ -n "$proc_id" ] || fail "no track \"Guitar\" with Quorvane in $session"
grep -q '<Extra' "$session" && fail "the saved session already has GUI state: $session"
window_state="  <Extra>
    <UI>
      <Window name=\"P-$route_id-$proc_id\" visible=\"1\" x-off=\"0\" y-off=\"0\" x-size=\"-1\" y-size=\"-1\" custom-ui=\"1\"/>
    </UI>
  </Extra>"
awk -v extra="$window_state" '/<\/Session>/ { print extra } { print }' "$session" > "$session.new" &&
  mv "$session.new" "$session" || fail "cannot write $session"

# A callback hook of Ardour's GUI, in the form Ardour keeps it: the serialized
# script state, base64, connected to every signal (the bit set is all ones)
# and acting once per wall-clock second. It sets the track to monitor its
# input, so the Dummy sine plays through the plug-in with the transport
# stopped, and appends the track's peak over the last second to meter.log.
meter_log="$scratch/meter.log"
hook='local args = ...
local last = 0
local seconds = 0
return function (signal, ref, ...)
  local now = os.time ()
  if now == last then return end
  last = now
  seconds = seconds + 1
  local route = Session:route_by_name ("Guitar")
  if route:isnil () then return end
  if seconds == 1 then
    route:to_track ():monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
  end
  local meter = route:peak_meter ()
  local l = meter:meter_level (0, ARDOUR.MeterType.MeterMaxPeak)
  local r = meter:meter_level (1, ARDOUR.MeterType.MeterMaxPeak)
  meter:reset_max ()
  local f = io.open (args.log, "a")
  if f then
    f:write (string.format ("second %d L %.2f R %.2f\n", seconds, l, r))
    f:close ()
  end
end'
hook_state="s = {} s[\"n\"] = \"qv meter\" s[\"s\"] = [==[$hook]==] s[\"f\"] = [==[$hook]==] s[\"a\"] = {} s[\"a\"][\"log\"] = [==[$meter_log]==] "
cat > "$home/.config/ardour7/ui_scripts" <<EOF || fail "cannot write Ardour's ui_scripts"
<?xml version="1.0" encoding="UTF-8"?>
<UIScripts>
  <ActionHooks>
    <LuaCallback lua="Lua 5.3" id="4242" name="qv meter" signals="$(printf '1%.0s' $(seq 1 64))">$(printf '%s' "$hook_state" | base64 -w0)</LuaCallback>
  </ActionHooks>
</UIScripts>
EOF

# 3. A display of this check's own, on a high number (a program without
#    DISPLAY goes to :0, which must not be a server that vanishes).
display=""
base=$(( $$ % 500 ))
for attempt in $(seq 0 19); do
  number=$(( 300 + (base + attempt * 23) % 500 ))
  rm -f "$scratch/display"
  Xvfb ":$number" -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset 3> "$scratch/display" > /dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 1 50); do
    [ -s "$scratch/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  if [ -s "$scratch/display" ] && kill -0 "$xvfb" 2>/dev/null; then
    display=":$(head -n 1 "$scratch/display" | tr -dc '0-9')"
    break
  fi
  stop_pid "$xvfb"
  wait "$xvfb" 2>/dev/null
  xvfb=""
done
[ -n "$display" ] || fail "could not start Xvfb"

# 4. Ardour on the session, with the headless check's private settings.
export HOME="$home"
export XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" XDG_DATA_HOME="$home/.local/share"
export DISPLAY="$display" ARDOUR_TRY_AUTOSTART_ENGINE=1
unset XDG_STATE_HOME JACK_DEFAULT_SERVER
ardour_log="$scratch/ardour.log"
timeout -k 5 150 "$gui" --no-splash --no-announcements "$session" > "$ardour_log" 2>&1 &
ardour_timeout=$!

show_log() {
  echo "---- $ardour_log (last lines) ----"
  tail -n 25 "$ardour_log"
  echo "----"
}

window=""
for _ in $(seq 1 120); do
  window="$(xdotool search --name 'Quorvane \(by ' 2>/dev/null | head -n 1)"
  [ -n "$window" ] && break
  kill -0 "$ardour_timeout" 2>/dev/null || { show_log; fail "Ardour stopped before it showed the plug-in's window"; }
  sleep 0.5
done
if [ -z "$window" ]; then
  show_log
  echo "windows: $(xdotool search --name . 2>/dev/null | while read -r w; do xdotool getwindowname "$w"; done | grep . | tr '\n' '|')"
  fail "Ardour showed no window of the plug-in within 60 s"
fi
title="$(xdotool getwindowname "$window")"
echo "window: \"$title\" $(xdotool getwindowgeometry "$window" | grep -o 'Geometry: .*')"

# Five meter readings taken while the editor is open (the second in which
# it appeared, perhaps before the track monitored its input, left out), then
# the picture.
lines_before=$( [ -f "$meter_log" ] && wc -l < "$meter_log" || echo 0)
for _ in $(seq 1 40); do
  now_lines=$( [ -f "$meter_log" ] && wc -l < "$meter_log" || echo 0)
  [ "$now_lines" -ge $(( lines_before + 6 )) ] && break
  kill -0 "$ardour_timeout" 2>/dev/null || { show_log; fail "Ardour stopped while the plug-in's editor was open"; }
  sleep 0.5
done
[ -n "$(xdotool search --name 'Quorvane \(by ' 2>/dev/null)" ] || fail "the plug-in's window closed by itself"
kill -0 "$ardour_timeout" 2>/dev/null || { show_log; fail "Ardour stopped while the plug-in's editor was open"; }
shot="$scratch/editor.png"
import -window "$window" "$shot" 2> /dev/null || fail "cannot grab the plug-in's window"
cleanup

# 5. What was measured. The levels: every second read while the window was
#    open is the plug-in's output as the headless check measured it, not the
#    dry input.
[ -f "$meter_log" ] || fail "Ardour's Lua hook wrote no meter readings (was ui_scripts loaded?)"
readings="$(tail -n +"$(( lines_before + 2 ))" "$meter_log" | head -n 5)"
[ "$(echo "$readings" | grep -c '^second')" -ge 5 ] || fail "fewer than five meter readings while the editor was open: $(tr '\n' '|' < "$meter_log")"
echo "meter with the editor open: $(echo "$readings" | awk '{ print $4 }' | tr '\n' ' ')dBFS"
bad="$(echo "$readings" | awk -v wet="$wet" -v dry="$dry" '
  { l = $4 + 0; r = $6 + 0
    if ($4 == "-inf" || l < -60 || r < -60) { print "silent: " $0; next }
    if (l - wet > 1.5 || wet - l > 1.5) { print "not the headless level " wet ": " $0; next }
    if (l - dry < 1 && dry - l < 1) { print "the dry input " dry ": " $0 } }')"
[ -z "$bad" ] || fail "while the editor was open the track played $bad"

# The window: Ardour's plug-in window is its own small toolbar over the
# editor; at the default gui_scaling (1.5) the editor is 1125 pixels wide.
read -r width height < <(identify -format '%w %h' "$shot")
shared="$(cat "$(find "$bundle_arg/Contents/x86_64-linux" -maxdepth 1 -name sharedfolder.txt | head -n 1)" 2>/dev/null)"
if [ -n "$shared" ] && [ ! -f "$shared/Q5_options.xml" ] && [ "$width" -ne 1125 ]; then
  fail "the plug-in's window is $width pixels wide, not the editor's 1125"
fi
[ "$height" -gt 600 ] || fail "the plug-in's window is only $height pixels high"
share() { # share of the area's pixels brighter than half
  convert "$shot" -crop "$1" +repage -colorspace Gray -threshold 50% -format '%[fx:mean]' info:
}
background="$(convert "$shot" -fill white +opaque '#13131B' -fill black -opaque '#13131B' -colorspace Gray -format '%[fx:1-mean]' info:)"
top="$(share "${width}x140+0+0")"
art="$(share "${width}x400+0+140")"
echo "pixels: amp view background $background, bright in the title bar $top, bright in the amp view $art"
# The amp view's own background shows round the demo preset's amplifier and
# cabinet (some 15% of the window); without the editor there is none.
awk -v b="$background" 'BEGIN { exit !(b > 0.1) }' || fail "the window does not show the editor's amp view (background share $background)"
awk -v t="$top" 'BEGIN { exit !(t > 0.03) }' || fail "the window shows no title bar art (bright share $top)"
awk -v a="$art" 'BEGIN { exit !(a > 0.08) }' || fail "the window shows no amplifier (bright share $art in the amp view)"

elapsed=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
echo "PASS: Ardour's GUI showed Quorvane's editor (\"$title\", ${width}x$height) and played through it at $wet dBFS; picture in $shot (${elapsed}s)"
