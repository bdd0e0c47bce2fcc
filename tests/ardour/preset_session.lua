-- Builds a session with one MIDI track playing Orbisyn, loads the plug-in's
-- program given as the first argument as a preset, and saves the session.
local folder, program = arg[1], tonumber(arg[2])
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
AudioEngine:start(false)
local s = create_session(folder, "session", 44100)
assert(s, "no session")

local tracks = s:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
                                ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, ARDOUR.PluginInfo(), nil, nil, 1,
                                "Synth", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local proc = ARDOUR.LuaAPI.new_plugin(s, "Orbisyn", ARDOUR.PluginType.LXVST, "")
assert(not proc:isnil(), "Orbisyn not found")
tracks:front():add_processor_by_index(proc, 0, nil, true)
local plug = proc:to_insert():plugin(0)

-- The host's own preset menu: a factory program of the plug-in.
local preset = plug:preset_by_uri(string.format("VST:%d:%04d", 1181053519, program))
assert(preset, "no preset for program " .. program)
assert(plug:load_preset(preset), "preset not loaded")
print("loaded " .. preset.label)

s:save_state("", false, false, false, false, false)
close_session()
