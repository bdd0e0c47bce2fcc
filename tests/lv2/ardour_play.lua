-- Orbisyn.lv2 plays a MIDI region in a headless Ardour session. Ardour's Lua
-- has no call that makes a MIDI source or imports a MIDI file outside the
-- editor's window, so the region is made as a user would bounce one: a small
-- Lua DSP note generator (ardour_notes.lua) on the track is bounced, up to
-- itself, into a MIDI region; the generator is removed and the region put in
-- the track's playlist, in front of Orbisyn. The session's first three
-- seconds are then exported to a WAV file, which is read back: "notes N" and
-- "export samples N rms R peak P" are printed.
local folder, with_region = arg[1], arg[2] ~= "without-region"
local uri = "https://tamberlund.com/plugins/orbisyn"
local rate, seconds = 44100, 3
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
AudioEngine:start(false)
local s = create_session(folder, "play", rate)
assert(s, "no session")
local tracks = s:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
                                ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, ARDOUR.PluginInfo(), nil, nil, 1,
                                "Synth", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = tracks:front()
local synth = ARDOUR.LuaAPI.new_plugin(s, uri, ARDOUR.PluginType.LV2, "")
assert(not synth:isnil(), "Orbisyn not made")
track:add_processor_by_index(synth, 0, nil, true)
local generator = ARDOUR.LuaAPI.new_luaproc(s, "Orbisyn test notes")
assert(not generator:isnil(), "no note generator")
track:add_processor_by_index(generator, 0, nil, true)

local midi = track:bounce_range(0, seconds * rate, ARDOUR.InterThreadInfo(), generator, true, "notes")
assert(not midi:isnil() and midi:data_type():to_string() == "midi", "no MIDI region bounced")
local notes = 0
for _ in ARDOUR.LuaAPI.note_list(midi:to_midiregion():model()):iter() do notes = notes + 1 end
print("notes " .. notes)
assert(track:remove_processor(generator, nil, true) == 0, "the generator stays")
if with_region then
  track:playlist():add_region(midi, Temporal.timepos_t(0), 1, false)
end
print("regions " .. track:playlist():n_regions())

-- The built-in "WAV @ session-rate" export preset.
local export = s:simple_export()
export:set_range(0, seconds * rate)
export:set_folder(folder)
export:set_name("export")
export:set_preset("75969a1c-3133-4694-864b-a1fa50e43348")
assert(export:check_outputs(), "nothing to export")
assert(export:run_export(), "the export failed")

-- The file's samples: its chunks walked to the format and the data.
local f = assert(io.open(folder .. "/export.wav", "rb"))
local bytes = f:read("a")
f:close()
local at = 13
local sum, peak, samples = 0, 0, 0
local format, bits = 0, 0
while at + 8 <= #bytes do
  local id, size = string.unpack("<c4I4", bytes, at)
  if id == "fmt " then
    format, bits = string.unpack("<I2", bytes, at + 8), string.unpack("<I2", bytes, at + 22)
    if format == 0xFFFE then format = string.unpack("<I2", bytes, at + 32) end
  elseif id == "data" then
    local step = bits // 8
    assert((format == 1 and (bits == 16 or bits == 24 or bits == 32)) or (format == 3 and bits == 32),
           "a WAV format this script does not read: " .. format .. "/" .. bits)
    for i = at + 8, at + 8 + size - step, step do
      local v
      if format == 3 then
        v = string.unpack("<f", bytes, i)
      else
        v = string.unpack("<i" .. step, bytes, i) / (1 << (bits - 1))
      end
      assert(v == v, "NaN in the export")
      sum = sum + v * v
      peak = math.max(peak, math.abs(v))
      samples = samples + 1
    end
    break
  end
  at = at + 8 + size + (size % 2)
end
print(string.format("export samples %d rms %.6f peak %.6f", samples, math.sqrt(sum / math.max(samples, 1)), peak))
-- The session is closed once the export is read: the result is printed first.
close_session()
