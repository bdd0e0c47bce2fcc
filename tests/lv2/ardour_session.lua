-- Orbisyn.lv2 in a headless Ardour session. "save": found as an LV2
-- instrument with its 23 presets, a preset chosen from Ardour's list and one
-- value changed, the session is saved; "load": the saved session is loaded.
-- Both print every control value, one "control INDEX VALUE" line each.
local mode, folder, slot = arg[1], arg[2], tonumber(arg[3])
local uri = "https://tamberlund.com/plugins/orbisyn"
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
AudioEngine:start(false)

local info = nil
for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.unique_id == uri and p.type == ARDOUR.PluginType.LV2 then info = p end
end
assert(info, "Orbisyn is not among Ardour's LV2 plug-ins")
assert(info:is_instrument(), "Orbisyn is not an instrument to Ardour")
local presets = 0
for _ in info:get_presets(false):iter() do presets = presets + 1 end
assert(presets == 23, "Ardour lists " .. presets .. " presets")

-- The 38 control inputs, in port order.
local function print_controls(proc)
  for i = 0, 37 do
    local v, ok = ARDOUR.LuaAPI.get_processor_param(proc, i, true)
    assert(ok, "no control " .. i)
    print(string.format("control %d %.9g", i, v))
  end
end

if mode == "load" then
  local s = load_session(folder, "session")
  assert(s, "the session did not load")
  local route = s:route_by_name("Synth")
  assert(not route:isnil(), "no track")
  print_controls(route:nth_plugin(0))
  close_session()
  return
end

local s = create_session(folder, "session", 44100)
assert(s, "no session")
local tracks = s:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
                                ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, ARDOUR.PluginInfo(), nil, nil, 1,
                                "Synth", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local proc = ARDOUR.LuaAPI.new_plugin(s, uri, ARDOUR.PluginType.LV2, "")
assert(not proc:isnil(), "Orbisyn not made")
tracks:front():add_processor_by_index(proc, 0, nil, true)
local plug = proc:to_insert():plugin(0)
local preset = plug:preset_by_uri(uri .. "/preset/" .. slot)
assert(preset, "no preset " .. slot)
assert(plug:load_preset(preset), "preset not loaded")
-- One value away from the preset: the filter cutoff, the 14th control.
assert(ARDOUR.LuaAPI.set_processor_param(proc, 13, 1234.5), "the cutoff was not set")
print("loaded " .. preset.label)
print_controls(proc)
s:save_state("", false, false, false, false, false)
close_session()
