// Writes the description of the LV2 bundle from the plug-in itself: one
// instance made outside any host gives the identity, every port from the
// parameter table and every factory program's values and chunk. Run at build
// time; no part of the description is kept by hand.
//
//   orbisyn_lv2_ttl OUTDIR BINARY UIBINARY
//
// writes OUTDIR/manifest.ttl, OUTDIR/Orbisyn.ttl and one presetNN.ttl per
// factory program; BINARY and UIBINARY are the file names of the plug-in's
// and the editor's libraries inside the bundle.

#include <charconv>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Orbisyn.h"

using framework::IPlugLV2;
using framework::Parameter;
using framework::ParameterKind;
using framework::PlugInfo;

namespace
{
// The names of the choices of the list parameters, which the table numbers
// only; a list whose length differs from its parameter's stops the build.
const std::map<int, std::vector<const char*>> kChoiceNames = {
    {kOsc1Wave, {"Sine", "Triangle", "Saw", "Square", "Pulse", "Noise"}},
    {kOsc2Wave, {"Sine", "Triangle", "Saw", "Square", "Pulse", "Noise"}},
    {kFmMode, {"Off", "Oscillator 1", "Oscillator 2"}},
    {kVoiceMode, {"Polyphonic", "Monophonic", "Legato"}},
};

// Units that LV2 hosts know, by the parameter's label.
const std::map<std::string, const char*> kUnits = {
    {"semitones", "units:semitone12TET"},
    {"hz", "units:hz"},
};

constexpr const char* kPrefixes = "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
                                  "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
                                  "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                                  "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                                  "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                  "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
                                  "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
                                  "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                  "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                                  "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                  "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                                  "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
                                  "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                                  "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
                                  "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n\n";

// The shortest text that reads back as the same number, whatever the locale.
template <typename T> std::string Number(T v)
{
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v);
  std::string text = error == std::errc() ? std::string(buffer, end) : std::string("0");
  // Turtle reads "2" as an integer, which hosts hand to ports as an integer
  // atom; with a decimal point every value is a float, as the ports are.
  if (text.find_first_of(".e") == std::string::npos)
    text += ".0";
  return text;
}

std::string Quoted(const std::string& text)
{
  std::string out = "\"";
  for (const char c : text)
  {
    if (c == '"' || c == '\\')
      out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string Base64(const uint8_t* data, size_t size)
{
  static const char* const kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < size; i += 3)
  {
    const uint32_t b0 = data[i];
    const uint32_t b1 = i + 1 < size ? data[i + 1] : 0;
    const uint32_t b2 = i + 2 < size ? data[i + 2] : 0;
    const uint32_t triple = b0 << 16 | b1 << 8 | b2;
    out += kDigits[(triple >> 18) & 63];
    out += kDigits[(triple >> 12) & 63];
    out += i + 1 < size ? kDigits[(triple >> 6) & 63] : '=';
    out += i + 2 < size ? kDigits[triple & 63] : '=';
  }
  return out;
}

std::string PresetFile(int slot)
{
  char name[32];
  std::snprintf(name, sizeof name, "preset%02d.ttl", slot);
  return name;
}

std::string PresetUri(const std::string& uri, int slot)
{
  return uri + "/preset/" + std::to_string(slot);
}

bool Write(const std::string& path, const std::string& text)
{
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (!out)
    std::fprintf(stderr, "orbisyn_lv2_ttl: %s: cannot write\n", path.c_str());
  return static_cast<bool>(out);
}

std::string PluginDescription(Orbisyn& plug, const std::string& uri, const std::string& uiBinary)
{
  const PlugInfo& info = plug.Info();
  std::ostringstream t;
  t << kPrefixes;
  t << "<" << uri << ">\n"
    << "  a lv2:Plugin, lv2:InstrumentPlugin ;\n"
    << "  doap:name " << Quoted(info.effectName) << " ;\n"
    << "  lv2:project <" << uri << "#project> ;\n"
    << "  lv2:minorVersion " << ((info.vendorVersion >> 8) & 0xFF) << " ;\n"
    << "  lv2:microVersion " << (info.vendorVersion & 0xFF) << " ;\n"
    << "  lv2:requiredFeature urid:map ;\n"
    << "  lv2:optionalFeature lv2:hardRTCapable, opts:options, bufsz:boundedBlockLength ;\n"
    << "  opts:supportedOption bufsz:maxBlockLength ;\n"
    << "  lv2:extensionData state:interface ;\n"
    << "  ui:ui <" << uri << "#ui> ;\n";
  t << "  lv2:port [\n"
    << "    a lv2:OutputPort, lv2:AudioPort ;\n    lv2:index " << IPlugLV2::kPortLeft
    << " ;\n    lv2:symbol \"out_left\" ;\n    lv2:name \"Left\"\n  ] , [\n"
    << "    a lv2:OutputPort, lv2:AudioPort ;\n    lv2:index " << IPlugLV2::kPortRight
    << " ;\n    lv2:symbol \"out_right\" ;\n    lv2:name \"Right\"\n  ] , [\n"
    << "    a lv2:InputPort, atom:AtomPort ;\n    atom:bufferType atom:Sequence ;\n    atom:supports midi:MidiEvent ;\n"
    << "    lv2:designation lv2:control ;\n    lv2:index " << IPlugLV2::kPortMidi
    << " ;\n    lv2:symbol \"midi_in\" ;\n    lv2:name \"MIDI in\"\n  ]";
  for (int i = 0; i < plug.NumParameters(); ++i)
  {
    const Parameter& p = *plug.ParameterAt(i);
    t << " , [\n    a lv2:InputPort, lv2:ControlPort ;\n"
      << "    lv2:index " << IPlugLV2::kFirstControlPort + static_cast<uint32_t>(i) << " ;\n"
      << "    lv2:symbol " << Quoted(IPlugLV2::PortSymbol(p.name)) << " ;\n"
      << "    lv2:name " << Quoted(p.name) << " ;\n"
      << "    lv2:default " << Number(p.defaultValue) << " ;\n"
      << "    lv2:minimum " << Number(p.minimum) << " ;\n"
      << "    lv2:maximum " << Number(p.maximum);
    if (const auto unit = kUnits.find(p.label); unit != kUnits.end())
      t << " ;\n    units:unit " << unit->second;
    const bool stepped =
        p.kind == ParameterKind::kInt || p.kind == ParameterKind::kEnum || p.kind == ParameterKind::kBool;
    if (stepped)
      t << " ;\n    lv2:portProperty lv2:integer";
    if (p.kind == ParameterKind::kEnum || p.kind == ParameterKind::kBool)
    {
      t << ", lv2:enumeration";
      if (p.kind == ParameterKind::kBool)
        t << ", lv2:toggled";
      const auto names = kChoiceNames.find(i);
      const int count = static_cast<int>(p.maximum - p.minimum) + 1;
      if (names != kChoiceNames.end() && static_cast<int>(names->second.size()) != count)
        throw std::runtime_error("the choice names of \"" + p.name + "\" do not match its range");
      Parameter shown = p;
      for (int k = 0; k < count; ++k)
      {
        shown.value = p.minimum + k;
        const std::string label =
            names != kChoiceNames.end() ? names->second[static_cast<size_t>(k)] : shown.DisplayText();
        t << " ;\n    lv2:scalePoint [ rdfs:label " << Quoted(label) << " ; rdf:value " << Number(shown.value) << " ]";
      }
    }
    t << "\n  ]";
  }
  t << " .\n\n";
  t << "<" << uri << "#project>\n  a doap:Project ;\n  doap:name " << Quoted(info.effectName)
    << " ;\n  doap:maintainer [ a foaf:Organization ; foaf:name " << Quoted(info.vendorName) << " ] .\n\n";
  // The editor: a child of the host's window, driven by its idle calls.
  t << "<" << uri << "#ui>\n  a ui:X11UI ;\n  lv2:binary <" << uiBinary << "> ;\n"
    << "  lv2:requiredFeature ui:idleInterface, ui:parent ;\n"
    << "  lv2:optionalFeature ui:resize, ui:touch, opts:options ;\n"
    << "  lv2:extensionData ui:idleInterface, ui:showInterface ;\n"
    << "  opts:supportedOption ui:scaleFactor .\n\n";
  // The keys of the stored state, each one chunk of the framework's format.
  t << "<" << plug.BankStateKey() << ">\n  a rdf:Property ;\n  rdfs:label \"bank\" ;\n"
    << "  rdfs:comment \"Every program slot with its name, and the current values.\" ;\n  rdfs:range atom:Chunk .\n\n";
  t << "<" << plug.ProgramStateKey() << ">\n  a rdf:Property ;\n  rdfs:label \"program\" ;\n"
    << "  rdfs:comment \"The values of one program.\" ;\n  rdfs:range atom:Chunk .\n";
  return t.str();
}

std::string PresetDescription(Orbisyn& plug, const std::string& uri, int slot)
{
  plug.SetProgramFromHost(slot);
  const void* data = nullptr;
  const int64_t size = plug.GetChunkFromHost(false, &data);
  if (size <= 0 || !data)
    throw std::runtime_error("no program chunk for program " + std::to_string(slot));
  std::ostringstream t;
  t << kPrefixes;
  t << "<" << PresetUri(uri, slot) << ">\n"
    << "  a pset:Preset ;\n"
    << "  lv2:appliesTo <" << uri << "> ;\n"
    << "  rdfs:label " << Quoted(plug.ProgramName(slot)) << " ;\n";
  // The ports take the values as floats; the chunk sets them exactly, and
  // ports at those floats then change nothing.
  t << "  lv2:port";
  for (int i = 0; i < plug.NumParameters(); ++i)
  {
    const Parameter& p = *plug.ParameterAt(i);
    t << (i == 0 ? " [\n" : " , [\n") << "    lv2:symbol " << Quoted(IPlugLV2::PortSymbol(p.name))
      << " ;\n    pset:value " << Number(static_cast<float>(p.value)) << "\n  ]";
  }
  t << " ;\n  state:state [\n    <" << plug.ProgramStateKey() << "> \""
    << Base64(static_cast<const uint8_t*>(data), static_cast<size_t>(size)) << "\"^^xsd:base64Binary\n  ] .\n";
  return t.str();
}
} // namespace

int main(int argc, char** argv)
{
  if (argc != 4)
  {
    std::fprintf(stderr, "usage: orbisyn_lv2_ttl OUTDIR BINARY UIBINARY\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::string binary = argv[2];
  const std::string uiBinary = argv[3];
  try
  {
    Orbisyn plug(nullptr);
    // The factory programs follow "Init" in slots 1 onwards: the slots the
    // plug-in filled itself, before the free ones are.
    int factoryEnd = 1;
    while (factoryEnd < plug.NumPresets() && plug.PresetAt(factoryEnd)->initialized)
      ++factoryEnd;
    plug.FillFreePresets("Empty", Orbisyn::kNumPresets);
    plug.OnHostOpen();
    const std::string uri = plug.Info().lv2.uri;

    std::ostringstream manifest;
    manifest << kPrefixes;
    manifest << "<" << uri << ">\n  a lv2:Plugin, lv2:InstrumentPlugin ;\n  lv2:binary <" << binary
             << "> ;\n  rdfs:seeAlso <Orbisyn.ttl> .\n";
    manifest << "\n<" << uri << "#ui>\n  a ui:X11UI ;\n  lv2:binary <" << uiBinary
             << "> ;\n  rdfs:seeAlso <Orbisyn.ttl> .\n";
    if (!Write(dir + "/Orbisyn.ttl", PluginDescription(plug, uri, uiBinary)))
      return 1;
    for (int slot = 1; slot < factoryEnd; ++slot)
    {
      manifest << "\n<" << PresetUri(uri, slot) << ">\n  a pset:Preset ;\n  lv2:appliesTo <" << uri
               << "> ;\n  rdfs:seeAlso <" << PresetFile(slot) << "> .\n";
      if (!Write(dir + "/" + PresetFile(slot), PresetDescription(plug, uri, slot)))
        return 1;
    }
    if (!Write(dir + "/manifest.ttl", manifest.str()))
      return 1;
  }
  catch (const std::exception& e)
  {
    std::fprintf(stderr, "orbisyn_lv2_ttl: %s\n", e.what());
    return 1;
  }
  return 0;
}
