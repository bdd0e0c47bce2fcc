#include "engine/Engine.h"

Engine::Engine(const double* cutoffValue) : cutoffValue(cutoffValue)
{
  heldNotes.reserve(kHeldNotesLimit);
}

void Engine::SetOsc1Waveform(uint32_t w)
{
  for (Voice& voice : voices)
    voice.SetOsc1Waveform(w);
}

void Engine::SetOsc2Waveform(uint32_t w)
{
  for (Voice& voice : voices)
    voice.SetOsc2Waveform(w);
}

void Engine::SetOsc1Ratio(double ratio)
{
  for (Voice& voice : voices)
    voice.osc1Ratio = ratio;
}

void Engine::SetOsc2Ratio(double ratio)
{
  for (Voice& voice : voices)
    voice.osc2Ratio = ratio;
}

void Engine::SetOsc1Split(double split)
{
  for (Voice& voice : voices)
    voice.SetOsc1Split(split);
}

void Engine::SetOsc2Split(double split)
{
  for (Voice& voice : voices)
    voice.SetOsc2Split(split);
}

void Engine::ReleaseAllButFirstVoice()
{
  for (int k = 1; k < kNumVoices; ++k)
    voices[k].Release();
}
