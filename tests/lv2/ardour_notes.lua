-- A Lua DSP note generator for the Ardour test (ardour_play.lua): a chord of
-- three notes every second, held for half of it.
ardour {
  ["type"] = "dsp",
  name = "Orbisyn test notes",
  category = "Utility",
  license = "MIT",
  author = "Orbisyn tests",
  description = [[A chord of three notes every second, held for half of it.]]
}

function dsp_ioconfig ()
  return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } }
end

local rate = 44100
local pos = 0

function dsp_init (r)
  rate = r
end

function dsp_run (_, _, n_samples)
  local cnt = 1
  local half = math.floor (rate / 2)
  for t = 0, n_samples - 1 do
    local p = (pos + t) % (2 * half)
    if p == 0 or p == half then
      for _, note in ipairs ({ 60, 64, 67 }) do
        midiout[cnt] = { time = t + 1, data = { p == 0 and 0x90 or 0x80, note, p == 0 and 100 or 0 } }
        cnt = cnt + 1
      end
    end
  end
  pos = pos + n_samples
end
