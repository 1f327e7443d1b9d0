-- Drives Ardour's headless Lua session tool (ardour7-lua) for
-- ardour_plays_plugin.sh; run that, not this file (it sets up the private
-- HOME, search path and plug-in scan this script relies on).
--
--   ardour7-lua ardour_plays_plugin.lua build SESSION_DIR NAME
--       new session on the Dummy backend, an audio track, Quorvane on it;
--       saved, so that the second phase can restore it.
--   ardour7-lua ardour_plays_plugin.lua stage SESSION_DIR NAME STATE_FILE
--       for an export: STATE_FILE into the saved session and its session
--       range set, for ardour7-export to render.
--   ardour7-lua ardour_plays_plugin.lua play SESSION_DIR NAME STATE_FILE
--       puts STATE_FILE (the plug-in's own state bytes) into the saved
--       session as Ardour keeps a VST3 state, loads the session, and measures
--       what comes out of the track while the Dummy backend's sine
--       plays into it.
--
-- Two processes because closing a session and loading another one in the same
-- ardour7-lua (7.3) crashes in the engine restart; and the state goes in
-- through the session because Ardour 7.3 deadlocks when a JUCE plug-in
-- answers a preset load (Plugin:load_preset) with restartComponent.
--
-- Every line meant for the shell starts with "qv-ardour: "; the phase ended
-- well only if "qv-ardour: OK <phase>" was printed (the tool's exit code says
-- nothing about the script).

io.stdout:setvbuf ("line")

local PLUGIN = "Quorvane"
local TRACK = "Guitar"
local RATE = 48000
local INPUT_SIGNAL = "Sine Wave 1K, 1/3 Oct"
-- A guitar's mono track (one input) unless QV_ARDOUR_TRACK_INPUTS=2 asks
-- for a stereo one; the plug-in's output is stereo on both.
local TRACK_INPUTS = tonumber (os.getenv ("QV_ARDOUR_TRACK_INPUTS") or "1")
-- For an export (ardour_plays_plugin.sh with QV_ARDOUR_EXPORT_SECONDS):
-- Ardour's SinGen plays a steady tone into the plug-in, and the session
-- range is that long.
local EXPORT_SECONDS = tonumber (os.getenv ("QV_ARDOUR_EXPORT_SECONDS") or "0")
local EXPORT_TONE_HZ = 440

local function say (...)
  local parts = {}
  for i = 1, select ("#", ...) do parts[#parts + 1] = tostring (select (i, ...)) end
  print ("qv-ardour: " .. table.concat (parts, " "))
end

local function check (cond, ...)
  if not cond then
    local parts = {}
    for i = 1, select ("#", ...) do parts[#parts + 1] = tostring (select (i, ...)) end
    error ({ reason = table.concat (parts, " ") }, 2)
  end
  return cond
end

local function read_file (path)
  local f, err = io.open (path, "rb")
  check (f, "cannot read", path, err)
  local data = f:read ("a")
  f:close ()
  return data
end

local function write_file (path, data)
  local f, err = io.open (path, "wb")
  check (f, "cannot write", path, err)
  f:write (data)
  f:close ()
end

local function base64 (s)
  local alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
  local out = {}
  for i = 1, #s, 3 do
    local b1, b2, b3 = s:byte (i, i + 2)
    local n = (b1 << 16) | ((b2 or 0) << 8) | (b3 or 0)
    local quad = {}
    for k = 3, 0, -1 do
      local v = (n >> (6 * k)) & 63
      quad[#quad + 1] = alphabet:sub (v + 1, v + 1)
    end
    if not b2 then quad[3] = "=" end
    if not b3 then quad[4] = "=" end
    out[#out + 1] = table.concat (quad)
  end
  return table.concat (out)
end

-- Ardour keeps a VST3 plug-in's state in the session as a .vstpreset image:
-- "VST3", version 1, the 32-character class id, the offset of the chunk list;
-- then the component state ("Comp") and the list naming it.
local function vst3_state_image (class_id, component)
  check (#class_id == 32, "unexpected VST3 class id", class_id)
  local header = 4 + 4 + 32 + 8
  return "VST3" .. string.pack ("<i4", 1) .. class_id .. string.pack ("<i8", header + #component)
      .. component
      .. "List" .. string.pack ("<i4", 1) .. "Comp" .. string.pack ("<i8<i8", header, #component)
end

local function start_dummy_engine ()
  local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
  check (backend and not backend:isnil (), "Ardour offers no \"None (Dummy)\" backend")
  -- The Dummy backend plays a generator into its capture ports; its
  -- "device" picks which one. "Sine Wave" draws a new frequency each run,
  -- this one gives every port a fixed tone a third of an octave from the
  -- next, 1000 * 2^(-4/3) = 397 Hz on the first and 500 Hz on the second
  -- (at -18 dBFS): the same levels every run.
  check (backend:set_device_name (INPUT_SIGNAL) == 0, "Dummy backend refuses the input signal", INPUT_SIGNAL)
  backend:set_sample_rate (RATE)
  backend:set_buffer_size (512)
  say ("engine", AudioEngine:current_backend_name (), "device", backend:device_name ())
end

local function parameter_index (plugin, label)
  for i = 0, plugin:parameter_count () - 1 do
    if plugin:parameter_label (i) == label then return i end
  end
  return nil
end

-- The host parameters the plug-in must offer (the MIDI CC proxies Ardour
-- hides), by the names a user sees in Ardour's generic editor.
local EXPECTED_PARAMETERS = { "Amp gain", "Bass", "Mid", "Treble", "Volume", "Stomp gain",
  "Enable 1", "Enable 5", "Bypass" }

local function quorvane_on_track (route)
  check (route and not route:isnil (), "no track named", TRACK)
  local proc = route:nth_plugin (0)
  check (not proc:isnil (), "track", TRACK, "has no plug-in")
  -- After the export's tone generator, if there is one.
  if proc:name () ~= PLUGIN and not route:nth_plugin (1):isnil () then proc = route:nth_plugin (1) end
  check (proc:name () == PLUGIN, "the track's plug-in is", proc:name ())
  local insert = proc:to_insert ()
  check (insert:type () == ARDOUR.PluginType.VST3, "plug-in on the track is not a VST3 plug-in")
  return proc, insert, insert:plugin (0)
end

local function parameter_values (proc, plugin)
  local values = {}
  for i = 0, plugin:parameter_count () - 1 do
    values[plugin:parameter_label (i)] = ARDOUR.LuaAPI.get_processor_param (proc, i)
  end
  return values
end

------------------------------------------------------------------------------
local function build (session_dir, name)
  start_dummy_engine ()
  local session = create_session (session_dir, name, RATE)
  check (session, "Ardour could not create a session in", session_dir)

  local info
  for p in ARDOUR.LuaAPI.list_plugins ():iter () do
    if p.type == ARDOUR.PluginType.VST3 and p.name == PLUGIN then info = p end
  end
  check (info, "Ardour's plug-in list has no VST3 plug-in named", PLUGIN)
  say ("found", info.name, "by", info.creator, "category", info.category, "audio in", info.n_inputs:n_audio (),
       "out", info.n_outputs:n_audio (), "at", info.path)
  check (info.category:find ("Fx", 1, true), "plug-in is not listed as an effect:", info.category)

  check (TRACK_INPUTS == 1 or TRACK_INPUTS == 2, "QV_ARDOUR_TRACK_INPUTS must be 1 or 2")
  local tracks = Session:new_audio_track (TRACK_INPUTS, 2, nil, 1, TRACK, ARDOUR.PresentationInfo.max_order,
                                          ARDOUR.TrackMode.Normal, true)
  check (tracks:size () == 1, "Ardour could not add an audio track")
  local track = tracks:front ()

  local proc = ARDOUR.LuaAPI.new_plugin (Session, info.unique_id, ARDOUR.PluginType.VST3, "")
  check (not proc:isnil (), "Ardour could not instantiate", PLUGIN)
  check (track:add_processor_by_index (proc, 0, nil, true) == 0, "Ardour could not insert", PLUGIN, "on the track")

  if EXPORT_SECONDS > 0 then
    local tone = ARDOUR.LuaAPI.new_luaproc (Session, "SinGen")
    check (not tone:isnil (), "Ardour has no SinGen generator")
    check (track:add_processor_by_index (tone, 0, nil, true) == 0, "Ardour could not insert SinGen on the track")
    ARDOUR.LuaAPI.set_processor_param (tone, 0, EXPORT_TONE_HZ)
  end

  local _, insert, plugin = quorvane_on_track (Session:route_by_name (TRACK))
  say ("inserted", PLUGIN, "audio in", insert:input_streams ():n_audio (), "out", insert:output_streams ():n_audio (),
       "parameters", plugin:parameter_count ())
  for _, label in ipairs (EXPECTED_PARAMETERS) do
    check (parameter_index (plugin, label), "plug-in has no parameter", "\"" .. label .. "\"")
  end

  check (Session:save_state ("", false, false, false, false, false) == 0, "Ardour could not save the session")
  say ("OK build")
end

------------------------------------------------------------------------------
local function put_state_into_session (file, state)
  local xml = read_file (file)
  local tag = xml:match ("<Processor [^>]-type=\"vst3\"[^>]*>")
  check (tag, "saved session has no VST3 processor")
  local class_id = tag:match ("unique%-id=\"(%x+)\"")
  check (class_id, "saved VST3 processor has no unique-id")
  -- The parameter values saved beside the state are those of a plug-in that
  -- had none; Ardour would apply them after the state, so only the state goes.
  local patched, n = xml:gsub ("(<vst3[ >][^>]*>).-(</vst3>)", function (open, close)
    return open .. "<chunk>" .. base64 (vst3_state_image (class_id, state)) .. "</chunk>" .. close
  end)
  check (n == 1, "expected one VST3 state in the saved session, found", n)
  write_file (file, patched)
end

-- The export's session: the state in, and a session range of EXPORT_SECONDS
-- (Ardour 7 keeps positions in superclock ticks, 282240000 a second).
local function stage (session_dir, name, state_file)
  local state = read_file (state_file)
  check (#state > 0, "state file is empty:", state_file)
  check (EXPORT_SECONDS > 0, "stage is for an export (QV_ARDOUR_EXPORT_SECONDS)")
  local file = ARDOUR.LuaAPI.build_filename (session_dir, name .. ".ardour")
  put_state_into_session (file, state)
  local xml = read_file (file)
  local range = string.format ('<Locations><Location id="900001" name="session" start="a0" end="a%d" '
                               .. 'flags="IsSessionRange" locked="0" timestamp="0" cue="0"/></Locations>',
                               math.floor (EXPORT_SECONDS * 282240000))
  local patched, n = xml:gsub ("<Locations/>", function () return range end)
  check (n == 1, "expected an empty <Locations/> in the saved session, found", n)
  write_file (file, patched)
  say ("OK stage")
end

local function play (session_dir, name, state_file)
  local state = read_file (state_file)
  check (#state > 0, "state file is empty:", state_file)
  put_state_into_session (ARDOUR.LuaAPI.build_filename (session_dir, name .. ".ardour"), state)

  start_dummy_engine ()
  local session = load_session (session_dir, name)
  check (session, "Ardour could not load the session in", session_dir)

  local route = Session:route_by_name (TRACK)
  local proc, insert, plugin = quorvane_on_track (route)
  local track = route:to_track ()

  -- Without a state the plug-in has no modules and every knob reads 0;
  -- restored, the modules' knobs read their preset positions.
  local values = parameter_values (proc, plugin)
  local moved = 0
  for _, v in pairs (values) do if v ~= 0 then moved = moved + 1 end end
  say ("restored state: Amp gain", values["Amp gain"], "Bass", values["Bass"], "Stomp gain", values["Stomp gain"],
       "(" .. moved .. " parameters away from 0)")
  check (values["Amp gain"] > 0 and moved >= 3, "the restored state did not reach the plug-in's parameters")

  -- Stopped transport: the track plays its input, the Dummy sine, through
  -- the plug-in; the meter after the fader reads what the plug-in puts out.
  track:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
  local meter = route:peak_meter ()
  local function level (what)
    ARDOUR.LuaAPI.usleep (500000) -- the plug-in's parameter smoothing
    meter:reset_max ()
    ARDOUR.LuaAPI.usleep (500000)
    local l = meter:meter_level (0, ARDOUR.MeterType.MeterMaxPeak)
    local r = meter:meter_level (1, ARDOUR.MeterType.MeterMaxPeak)
    say (string.format ("level %-24s L %7.2f dBFS  R %7.2f dBFS", what, l, r))
    return l, r
  end

  local amp = parameter_index (plugin, "Amp gain")
  local bypass = parameter_index (plugin, "Bypass")
  local preset_amp = values["Amp gain"]

  proc:deactivate ()
  local dry = level ("plug-in deactivated")
  check (dry > -40 and dry < 0, string.format ("no test signal reaches the track (%.1f dBFS): Dummy backend or input wiring", dry))

  proc:activate ()
  local wet, wet_r = level ("restored state")
  check (wet > -60 and wet_r > -60, string.format ("the plug-in puts out silence (L %.1f, R %.1f dBFS)", wet, wet_r))
  check (math.abs (wet - dry) > 1, string.format ("the plug-in's output is the dry input (%.1f vs %.1f dBFS)", wet, dry))

  ARDOUR.LuaAPI.set_processor_param (proc, amp, 0)
  local low = level ("Amp gain 0")
  ARDOUR.LuaAPI.set_processor_param (proc, amp, 1)
  local high = level ("Amp gain 1")
  check (high - low > 6, string.format ("turning \"Amp gain\" from 0 to 1 moved the output by only %.1f dB", high - low))
  ARDOUR.LuaAPI.set_processor_param (proc, amp, preset_amp)

  ARDOUR.LuaAPI.set_processor_param (proc, bypass, 1)
  local bypassed, bypassed_r = level ("Bypass on")
  check (math.abs (bypassed - dry) < 1, string.format ("with \"Bypass\" on the output is not the dry input (%.1f vs %.1f dBFS)", bypassed, dry))
  -- Bypassed, the source plays on both sides as it does processed (a mono
  -- track's guitar too, which reaches the plug-in on one input).
  check (math.abs (bypassed_r - dry) < 1, string.format ("with \"Bypass\" on the right side is not the dry input (%.1f vs %.1f dBFS)", bypassed_r, dry))
  ARDOUR.LuaAPI.set_processor_param (proc, bypass, 0)
  local back = level ("Bypass off")
  check (math.abs (back - wet) < 1, string.format ("with \"Bypass\" off again the output did not come back (%.1f vs %.1f dBFS)", back, wet))

  local ok, stats = insert:get_stats (0, 0, 0, 0)
  if ok then say (string.format ("plug-in DSP time per cycle: avg %.0f us, max %d us", stats[3], stats[2])) end
  say (string.format ("OK play dry %.1f wet %.1f amp0 %.1f amp1 %.1f bypass %.1f", dry, wet, low, high, bypassed))
end

------------------------------------------------------------------------------
local phases = { build = build, stage = stage, play = play }
local phase = arg and arg[1]
local ok, err = pcall (function ()
  check (phases[phase], "usage: ardour7-lua ardour_plays_plugin.lua build|stage|play SESSION_DIR NAME [STATE_FILE]")
  check (arg[2] and arg[3], "missing session folder or name")
  if phase ~= "build" then check (arg[4], "missing state file") end
  phases[phase] (arg[2], arg[3], arg[4])
end)
if not ok then
  say ("FAIL", phase or "", type (err) == "table" and err.reason or tostring (err))
end
