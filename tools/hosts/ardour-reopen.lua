-- Checks in Ardour that reopening a project gives back the VST3's edits made after a program load.
-- Needs Debian's `ardour` package; run headless on the dummy backend, first to make the project,
-- then to reopen it:
--   ardour7-lua tools/hosts/ardour-reopen.lua /tmp/tindral-session make
--   ardour7-lua tools/hosts/ardour-reopen.lua /tmp/tindral-session read
-- Refresh Ardour's plug-in cache first after every build:
--   LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f ~/.vst3/Tindral.vst3
-- Both runs print the watched values as Ardour sees them, normalised to 0..1.
local dir, mode = arg[1], arg[2]
AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:set_sample_rate (48000)
AudioEngine:start (false)

local session, insert
if mode == "make" then
  session = create_session (dir, "t", 48000)
  local track = session:new_audio_track (1, 2, nil, 1, "T", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
  insert = ARDOUR.LuaAPI.new_plugin (session, "Tindral", ARDOUR.PluginType.VST3, "")
  assert (not insert:isnil (), "Tindral not found")
  track:add_processor_by_index (insert, 0, nil, true)
else
  session = load_session (dir, "t")
  assert (session, "could not open " .. dir)
  insert = session:route_by_name ("T"):nth_plugin (0)
end

local plugin = insert:to_insert ():plugin (0)
local index = {}
for i = 0, plugin:parameter_count () - 1 do
  if plugin:parameter_is_input (i) then index[plugin:parameter_label (i)] = i end
end

local watched = { "Limiter", "Threshold", "Mix", "Output", "Layer 3 On" }
local function show (when)
  for _, label in ipairs (watched) do
    io.write (label, "=", string.format ("%.4f", ARDOUR.LuaAPI.get_processor_param (insert, index[label])), "  ")
  end
  print (when)
end

if mode == "make" then
  assert (plugin:load_preset (plugin:preset_by_label ("Paper Wrapped 808")))
  ARDOUR.LuaAPI.usleep (300000)
  show ("after the program")
  local edits = { Limiter = 1, Threshold = 0.1, Mix = 0.8, Output = 0.5, ["Layer 3 On"] = 1 }
  for label, value in pairs (edits) do ARDOUR.LuaAPI.set_processor_param (insert, index[label], value) end
  ARDOUR.LuaAPI.usleep (300000)
  show ("after the edits")
  session:save_state ("", false, false, false, false, false)
else
  ARDOUR.LuaAPI.usleep (300000)
  show ("after reopening")
end
close_session ()
