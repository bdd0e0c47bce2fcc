/*
 * Hosts one LV2 plug-in through lilv: the constructor finds its description, refuses what cannot
 * be served, makes the port buffers, instantiates the plug-in and connects it. State holds the
 * lilv objects, buffers, URID table and pending MIDI, and its address is the handle the plug-in's
 * URID callbacks come back with. Parameter and preset changes land in the control buffer of the
 * current set, where the next run reads them. ProcessFloat activates the plug-in if needed, fills
 * the inputs, runs it and copies the audio out; ProcessDouble goes through it. GetChunk and
 * SetChunk turn control values and state properties into bytes and back.
 */
#include "Lv2PluginHost.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/presets/presets.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/state/state.h>
#include <lv2/units/units.h>
#include <lv2/urid/urid.h>

#include "HostError.h"

namespace
{
constexpr const char* kRdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";
constexpr const char* kDoapName = "http://usefulinc.com/ns/doap#name";
constexpr const char* kRdfType = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";
// The largest chunk this host reads or writes, and the longest URI or
// symbol in one: far beyond any real plug-in's state, far below what could
// exhaust memory.
constexpr size_t kMaxChunkBytes = size_t{64} << 20;
constexpr uint32_t kMaxChunkString = 4096;
// Atom buffers: at least this, at most the second, whatever a port asks.
constexpr size_t kMinAtomBytes = 8192;
constexpr size_t kMaxAtomBytes = size_t{1} << 20;

// Numbers in a URI compared as numbers, so that ".../preset/10" follows
// ".../preset/9"; the rest byte by byte.
bool NaturalLess(const std::string& a, const std::string& b)
{
  // i and j advance separately, because two numbers of equal value may differ in length: "07" and
  // "7" are both passed over as 7.
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size())
  {
    const bool da = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
    const bool db = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
    if (da && db)
    {
      size_t ei = i, ej = j;
      while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei])))
        ++ei;
      while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej])))
        ++ej;
      size_t zi = i, zj = j; // leading zeros do not count
      while (zi + 1 < ei && a[zi] == '0')
        ++zi;
      while (zj + 1 < ej && b[zj] == '0')
        ++zj;
      // Without leading zeros the longer run of digits is the larger number, so 10 follows 9 with
      // no conversion that a very long run could overflow. Runs of equal length are decided digit
      // by digit.
      if (ei - zi != ej - zj)
        return ei - zi < ej - zj;
      const int c = a.compare(zi, ei - zi, b, zj, ej - zj);
      if (c != 0)
        return c < 0;
      i = ei;
      j = ej;
      continue;
    }
    if (a[i] != b[j])
      return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  // One text is used up: the one with less left sorts first, so a prefix comes before its
  // extension. Texts that differ just in leading zeros count as equal.
  return a.size() - i < b.size() - j;
}

// For nodes that stay lilv's own. A missing node gives an empty text, so optional parts of a
// description need no check by the caller.
std::string NodeText(const LilvNode* node)
{
  return node ? lilv_node_as_string(node) : std::string();
}

// For nodes lilv hands over to the caller: the text is copied out before the node is freed, so the
// result does not depend on it.
std::string TakeNodeText(LilvNode* node)
{
  std::string text = NodeText(node);
  lilv_node_free(node);
  return text;
}

// Text for a parameter's value, with a point as decimal sign whatever the locale. An integer is
// rounded first (2.6 gives "3"); other values get six significant digits (0.123456789 gives
// "0.123457").
std::string NumberText(float value, bool integer)
{
  char text[64];
  const std::to_chars_result r =
      integer ? std::to_chars(text, text + sizeof text, static_cast<long long>(std::lround(value)))
              : std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
  return r.ec == std::errc() ? std::string(text, r.ptr) : std::string("?");
}

// Little-endian fields of the chunk container.
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
  // Lowest byte first whatever the machine's own order: 258 is written as 2, 1, 0, 0.
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The length in bytes, then the characters with no terminator: "gain" takes 4 + 4 = 8 bytes.
void PutText(std::vector<uint8_t>& out, const std::string& s)
{
  PutU32(out, static_cast<uint32_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}

// Reads the chunk's fields in order from bytes it does not own, so the vector must outlive it. at
// never passes the end, which keeps size() - at from wrapping around. After a failed read the
// position may stand in the middle of a field, so a caller stops at the first false.
class Reader
{
public:
  explicit Reader(const std::vector<uint8_t>& bytes) : bytes(bytes) {}
  bool U32(uint32_t& v)
  {
    // Compared as what is left rather than as at + 4, so that the test itself cannot overflow.
    if (bytes.size() - at < 4)
      return false;
    v = 0;
    for (int i = 0; i < 4; ++i)
      v |= static_cast<uint32_t>(bytes[at + static_cast<size_t>(i)]) << (8 * i);
    at += 4;
    return true;
  }
  bool Bytes(size_t n, std::vector<uint8_t>& out)
  {
    if (bytes.size() - at < n)
      return false;
    out.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
    return true;
  }
  bool Text(std::string& s)
  {
    uint32_t n = 0;
    std::vector<uint8_t> raw;
    // The length is held against the limit before any bytes are copied, so a false length cannot
    // cause a large allocation.
    if (!U32(n) || n > kMaxChunkString || !Bytes(n, raw))
      return false;
    s.assign(raw.begin(), raw.end());
    // A NUL inside is refused, since symbols and URIs are passed on as C strings and would be cut
    // short there.
    return s.find('\0') == std::string::npos;
  }
  size_t Left() const { return bytes.size() - at; }

private:
  const std::vector<uint8_t>& bytes;
  size_t at = 0;
};

// The chunk: "LV2S", version 1, then the control inputs (symbol, float bits)
// and the state's properties (key URI, type URI, flags, value bytes).
constexpr uint8_t kChunkMagic[4] = {'L', 'V', '2', 'S'};
// Written by GetChunk right after the magic; SetChunk refuses a chunk with another number, so a
// change of the layout needs a new one.
constexpr uint32_t kChunkVersion = 1;
} // namespace

// What the instance and its callbacks share. The plug-in holds pointers into it (the URID handles,
// the features and options, the connected buffers), so it must neither move nor go away while the
// instance lives; the host keeps it behind a unique_ptr for its whole life.
struct Lv2PluginHost::State
{
  // URIDs: one table per instance, handed out from any thread.
  std::mutex uridLock;
  // ids finds the URID of a URI and uris the way back: URID n stands at uris[n - 1]. Both grow
  // together under uridLock and nothing is removed, so a URID keeps its meaning for the life of
  // the instance.
  std::map<std::string, LV2_URID> ids;
  std::vector<std::string> uris;
  LV2_URID_Map map{};
  LV2_URID_Unmap unmap{};
  // The options array points at these fields rather than holding copies, so they have to stay in
  // place with the values the instance was told.
  int32_t maxBlock = 0, minBlock = 0, sequenceSize = 0;
  float rate = 0.0f;
  LV2_Options_Option options[6]{};
  LV2_Feature mapFeature{}, unmapFeature{}, optionsFeature{}, boundedFeature{};
  // Ends with a null pointer, as LV2 expects. The same array goes to instantiate, save and
  // restore.
  const LV2_Feature* features[5]{};

  LilvWorld* world = nullptr;
  const LilvPlugin* plugin = nullptr;
  LilvInstance* instance = nullptr;
  const LV2_State_Interface* stateInterface = nullptr;
  bool active = false;
  Identity identity;
  std::vector<int32_t> params;                              // port index of each parameter
  std::vector<std::pair<std::string, std::string>> presets; // URI, label
  int32_t currentProgram = 0;

  // Buffers, two sets, so that a host moving its buffers between runs can be
  // played (SwapBuffers); set picks the one the next run uses.
  struct Buffers
  {
    std::vector<std::vector<float>> audio;   // per port; empty for non-audio ports
    std::vector<std::vector<uint64_t>> atom; // per port, 8-byte aligned
    std::vector<float> control;              // per port
  };
  Buffers sets[2];
  int set = 0;
  // Port indices in port order: the host's channel k is the port audioIn[k] or audioOut[k].
  std::vector<uint32_t> audioIn, audioOut;
  uint32_t midiPort = UINT32_MAX;
  std::vector<size_t> atomCapacity; // bytes, per port
  // Messages from SendMidi waiting for a run of at least one frame, together with those that did
  // not fit the last one.
  std::vector<MidiAt> pending;

  std::mutex violationLock;
  std::vector<std::string> violations;
  bool checking = false;

  // Looks the URI up and gives it the next number if it is new. The number is the table's size
  // after the insertion, so the first URI gets 1 and the third gets 3; 0 stays free to mean no
  // URID.
  LV2_URID Map(const char* uri)
  {
    if (uri == nullptr)
    {
      Violation("urid:map called with no URI");
      return 0;
    }
    std::lock_guard<std::mutex> lock(uridLock);
    const auto found = ids.find(uri);
    if (found != ids.end())
      return found->second;
    uris.emplace_back(uri);
    const auto id = static_cast<LV2_URID>(uris.size());
    ids.emplace(uri, id);
    return id;
  }
  // Returns a copy, which stays valid after the lock is released; an unknown URID or 0 gives an
  // empty text.
  std::string Unmap(LV2_URID urid)
  {
    std::lock_guard<std::mutex> lock(uridLock);
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1] : std::string();
  }
  const char* UnmapStable(LV2_URID urid)
  {
    std::lock_guard<std::mutex> lock(uridLock);
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
  }

  // Recorded in checking mode alone. A text already in the list is not added again, so a rule
  // broken in each block is reported once until TakeViolations empties the list. It has a lock of
  // its own because a plug-in may call back from any thread.
  void Violation(const std::string& text)
  {
    if (!checking)
      return;
    std::lock_guard<std::mutex> lock(violationLock);
    if (std::find(violations.begin(), violations.end(), text) == violations.end())
      violations.push_back(text);
  }

  // The order matters: an active instance is deactivated before it is freed, and the world goes
  // last because the plug-in's description belongs to it. The buffers and features are members, so
  // they are still there while the instance shuts down.
  ~State()
  {
    if (instance)
    {
      if (active)
        lilv_instance_deactivate(instance);
      lilv_instance_free(instance);
    }
    if (world)
      lilv_world_free(world);
  }

  // Points each port of the instance at its place in one buffer set. It has to run again whenever
  // the set changes, since the plug-in keeps the addresses; the vectors must not be resized while
  // connected.
  void Connect(int which)
  {
    Buffers& b = sets[which];
    for (const PortInfo& p : identity.ports)
    {
      void* data = nullptr;
      switch (p.kind)
      {
      case PortInfo::Kind::kAudio:
      case PortInfo::Kind::kCv:
        data = b.audio[p.index].data();
        break;
      case PortInfo::Kind::kAtom:
        data = b.atom[p.index].data();
        break;
      case PortInfo::Kind::kControl:
        data = &b.control[p.index];
        break;
      // The constructor lets a port of unknown kind through only if its connection is optional,
      // and for such a port a null address is allowed.
      case PortInfo::Kind::kOther:
        data = nullptr;
        break;
      }
      lilv_instance_connect_port(instance, p.index, data);
    }
  }

  float& Control(uint32_t port) { return sets[set].control[port]; }
};

namespace
{
// The C function in the map feature: handle is the State given with it, so each instance answers
// from its own table.
LV2_URID MapUri(LV2_URID_Map_Handle handle, const char* uri)
{
  return static_cast<Lv2PluginHost::State*>(handle)->Map(uri);
}

const char* UnmapUri(LV2_URID_Unmap_Handle handle, LV2_URID urid)
{
  return static_cast<Lv2PluginHost::State*>(handle)->UnmapStable(urid);
}

using Property = Lv2PluginHost::StateProperty;

// Handed through the plug-in's save call as the handle; StoreProperty collects into it.
struct SaveTarget
{
  Lv2PluginHost::State* state;
  std::vector<Property> properties;
};

// Called by the plug-in during save, once per property. The value is copied, because the plug-in's
// memory need not last beyond the call, and key and type are kept as URIs, because URIDs mean
// nothing to another instance.
LV2_State_Status StoreProperty(LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type,
                               uint32_t flags)
{
  auto* target = static_cast<SaveTarget*>(handle);
  Lv2PluginHost::State& s = *target->state;
  const std::string keyUri = s.Unmap(key), typeUri = s.Unmap(type);
  if (keyUri.empty() || typeUri.empty() || (value == nullptr && size > 0) || size > kMaxChunkBytes)
  {
    s.Violation("state save stored a property with an unmapped key or type, or no value");
    return LV2_STATE_ERR_BAD_TYPE;
  }
  const auto* bytes = static_cast<const uint8_t*>(value);
  Property p{keyUri, typeUri, flags, std::vector<uint8_t>(bytes, bytes + size)};
  // A key stored twice keeps its first place in the list but takes the later value, so a key
  // occurs once in the result.
  for (Property& old : target->properties)
    if (old.key == keyUri)
    {
      old = std::move(p);
      return LV2_STATE_SUCCESS;
    }
  target->properties.push_back(std::move(p));
  return LV2_STATE_SUCCESS;
}

// The counterpart for restore: the properties are borrowed from the caller of RestoreProperties.
struct RestoreSource
{
  Lv2PluginHost::State* state;
  const std::vector<Property>* properties;
};

// Called by the plug-in during restore. It returns a pointer into the caller's property list,
// valid as long as that list is, and null for a key that is not in it. The plug-in may leave out
// the outputs it does not want.
const void* RetrieveProperty(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
{
  auto* source = static_cast<RestoreSource*>(handle);
  const std::string keyUri = source->state->Unmap(key);
  for (const Property& p : *source->properties)
    if (p.key == keyUri)
    {
      if (size)
        *size = p.value.size();
      // The stored type is a URI and is mapped anew, since this instance may have given it another
      // number than the one that saved it.
      if (type)
        *type = source->state->Map(p.type.c_str());
      if (flags)
        *flags = p.flags;
      return p.value.data();
    }
  return nullptr;
}

// The user data of SetPortFromState: the host to set values on and the State whose table explains
// the type URIDs.
struct PortSink
{
  Lv2PluginHost* host;
  Lv2PluginHost::State* state;
};

// A port value from lilv (a preset's, a stored state's) into the host's
// control buffer: numbers of the atom types lilv writes; anything else, or a
// value that is not finite, leaves the port as it was.
void SetPortFromState(const char* symbol, void* userData, const void* value, uint32_t size, uint32_t type)
{
  auto* sink = static_cast<PortSink*>(userData);
  if (symbol == nullptr || value == nullptr)
    return;
  const std::string typeUri = sink->state->Unmap(type);
  // NAN marks a value not understood: an unknown type, or a size that does not match its type,
  // leaves it so and the check below drops it.
  double v = NAN;
  if (typeUri == LV2_ATOM__Float && size == sizeof(float))
  {
    float f = 0.0f;
    // Copied bytewise, because value comes as a plain pointer with no promise of alignment.
    std::memcpy(&f, value, sizeof f);
    v = f;
  }
  else if (typeUri == LV2_ATOM__Double && size == sizeof(double))
    std::memcpy(&v, value, sizeof v);
  else if ((typeUri == LV2_ATOM__Int || typeUri == LV2_ATOM__Bool) && size == sizeof(int32_t))
  {
    int32_t n = 0;
    std::memcpy(&n, value, sizeof n);
    v = n;
  }
  else if (typeUri == LV2_ATOM__Long && size == sizeof(int64_t))
  {
    int64_t n = 0;
    std::memcpy(&n, value, sizeof n);
    v = static_cast<double>(n);
  }
  if (!std::isfinite(v))
    return;
  // Found by symbol, which names a port more lastingly than its index. Only parameters are
  // searched, so a preset or chunk cannot change the enabled or freeWheeling port, and a symbol
  // the plug-in does not have is passed over.
  for (int32_t i = 0; i < sink->host->NumParams(); ++i)
    if (sink->host->ParamPort(i).symbol == symbol)
    {
      sink->host->SetPortValue(i, static_cast<float>(v));
      return;
    }
}
} // namespace

namespace
{
// Nodes freed when the describing is done.
class Uris
{
public:
  explicit Uris(LilvWorld* world) : world(world) {}
  ~Uris()
  {
    for (auto& entry : nodes)
      lilv_node_free(entry.second);
  }
  Uris(const Uris&) = delete;
  Uris& operator=(const Uris&) = delete;
  // Makes the node on the first use of a URI and gives the same one afterwards, so the port loop
  // does not make new nodes for each port. The node belongs to this object and must not be freed
  // by the caller.
  const LilvNode* operator()(const char* uri)
  {
    LilvNode*& node = nodes[uri];
    if (node == nullptr)
      node = lilv_new_uri(world, uri);
    return node;
  }

private:
  LilvWorld* world;
  std::map<std::string, LilvNode*> nodes;
};

// Copies the texts out, so that the caller can free the collection at once.
std::vector<std::string> NodeTexts(const LilvNodes* nodes)
{
  std::vector<std::string> out;
  LILV_FOREACH(nodes, i, nodes)
  out.push_back(NodeText(lilv_nodes_get(nodes, i)));
  return out;
}

// What the host gives a plug-in (features with data or without).
bool Offered(const std::string& feature)
{
  // The constructor refuses a plug-in that requires a feature outside this list. inPlaceBroken can
  // be promised because each audio port has a buffer of its own, so input and output never share
  // one.
  static const char* const kOffered[] = {
      LV2_URID__map,           LV2_URID__unmap,         LV2_OPTIONS__options, LV2_BUF_SIZE__boundedBlockLength,
      LV2_CORE__hardRTCapable, LV2_CORE__inPlaceBroken, LV2_CORE__isLive};
  return std::any_of(std::begin(kOffered), std::end(kOffered), [&](const char* f) { return feature == f; });
}

// The options the constructor fills in; this list and State::options have to be changed together.
bool OptionGiven(const std::string& option)
{
  static const char* const kGiven[] = {LV2_BUF_SIZE__maxBlockLength, LV2_BUF_SIZE__minBlockLength,
                                       LV2_BUF_SIZE__nominalBlockLength, LV2_BUF_SIZE__sequenceSize,
                                       LV2_PARAMETERS__sampleRate};
  return std::any_of(std::begin(kGiven), std::end(kGiven), [&](const char* o) { return option == o; });
}
} // namespace

Lv2PluginHost::Lv2PluginHost(const std::string& target, double rate, int32_t block, bool checkingMode)
    : path(target), sampleRate(rate), blockSize(block), checking(checkingMode), state(std::make_unique<State>())
{
  State& s = *state;
  s.checking = checking;
  // Written as a negated comparison so that NaN is refused as well. It stands before the block
  // size is used to size buffers: at most 1 << 20 = 1048576 frames.
  if (!(rate > 0.0) || !std::isfinite(rate) || block < 1 || block > (1 << 20))
    throw HostError(path + ": a rate of " + std::to_string(rate) + " Hz and blocks of " + std::to_string(block) +
                    " frames cannot be hosted");
  Lv2Target where;
  if (!ParseLv2Target(target, where))
    throw HostError(path + " names no LV2 plug-in (a URI, or a bundle folder)");

  s.world = lilv_world_new();
  if (s.world == nullptr)
    throw HostError(path + ": lilv could not start");
  // A URI alone is looked for among the installed bundles. With a bundle named, that one is loaded
  // rather than everything installed, so a plug-in that is not installed can be hosted.
  if (where.bundle.empty())
    lilv_world_load_all(s.world);
  else
  {
    // The error_code forms do not throw, so a bad path ends in a HostError with a readable
    // message.
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::absolute(where.bundle, ec);
    if (ec || !std::filesystem::is_directory(folder, ec))
      throw HostError(path + ": no such LV2 bundle (a folder)");
    if (!std::filesystem::is_regular_file(folder / "manifest.ttl", ec))
      throw HostError(path + ": the bundle has no manifest.ttl");
    lilv_world_load_specifications(s.world);
    lilv_world_load_plugin_classes(s.world);
    std::string folderText = folder.lexically_normal().string();
    // Relative names in the manifest are resolved against the bundle's URI. Without the final
    // slash its last folder would be dropped, and plugin.ttl would be looked for next to the
    // bundle instead of in it.
    if (folderText.empty() || folderText.back() != '/')
      folderText += '/';
    LilvNode* bundleUri = lilv_new_file_uri(s.world, nullptr, folderText.c_str());
    if (bundleUri == nullptr)
      throw HostError(path + ": the bundle's path makes no URI");
    lilv_world_load_bundle(s.world, bundleUri);
    lilv_node_free(bundleUri);
  }

  const LilvPlugins* all = lilv_world_get_all_plugins(s.world);
  if (where.uri.empty())
  {
    std::vector<std::string> found;
    LILV_FOREACH(plugins, i, all)
    found.push_back(NodeText(lilv_plugin_get_uri(lilv_plugins_get(all, i))));
    if (found.empty())
      throw HostError(path + ": the bundle describes no plug-in (or its TTL could not be read)");
    if (found.size() > 1)
    {
      // Sorted, so that the message is the same each time, and cut after 20 names to keep it
      // readable.
      std::sort(found.begin(), found.end());
      std::string list;
      for (size_t i = 0; i < found.size() && i < 20; ++i)
        list += (i ? ", " : "") + found[i];
      if (found.size() > 20)
        list += ", ...";
      throw HostError(path + ": the bundle holds " + std::to_string(found.size()) +
                      " plug-ins; name one as BUNDLE#URI (" + list + ")");
    }
    s.plugin = lilv_plugins_get(all, lilv_plugins_begin(all));
  }
  else
  {
    LilvNode* uri = lilv_new_uri(s.world, where.uri.c_str());
    if (uri == nullptr)
      throw HostError(path + ": not a URI");
    s.plugin = lilv_plugins_get_by_uri(all, uri);
    lilv_node_free(uri);
    if (s.plugin == nullptr)
      throw HostError(path + (where.bundle.empty() ? ": no installed LV2 plug-in has this URI"
                                                   : ": the bundle has no plug-in of that URI"));
  }
  // Checked before anything is read from the description, as the code below relies on a name and a
  // binary being there.
  if (!lilv_plugin_verify(s.plugin))
    throw HostError(path + ": the plug-in's description is incomplete (its type, name, binary or ports)");

  // Declared after the world exists, and gone before it: a throw from here on destroys this local
  // first and State, which frees the world, afterwards.
  Uris u(s.world);
  Identity& id = s.identity;
  id.uri = NodeText(lilv_plugin_get_uri(s.plugin));
  id.name = TakeNodeText(lilv_plugin_get_name(s.plugin));
  id.bundle = NodeText(lilv_plugin_get_bundle_uri(s.plugin));
  if (char* folder = lilv_file_uri_parse(id.bundle.c_str(), nullptr))
  {
    // folder was allocated by lilv, so it is copied and given back through lilv_free.
    id.bundlePath = folder;
    lilv_free(folder);
  }
  id.binary = NodeText(lilv_plugin_get_library_uri(s.plugin));
  id.author = TakeNodeText(lilv_plugin_get_author_name(s.plugin));
  if (const LilvPluginClass* c = lilv_plugin_get_class(s.plugin))
    id.className = NodeText(lilv_plugin_class_get_label(c));
  // Asked of the description itself: a bundle read alone has no class tree.
  id.instrument = lilv_world_ask(s.world, lilv_plugin_get_uri(s.plugin), u(kRdfType), u(LV2_CORE__InstrumentPlugin));
  if (id.instrument && id.className == "Plugin")
    id.className = "Instrument Plugin";
  {
    LilvNodes* required = lilv_plugin_get_required_features(s.plugin);
    id.requiredFeatures = NodeTexts(required);
    lilv_nodes_free(required);
    LilvNodes* optional = lilv_plugin_get_optional_features(s.plugin);
    id.optionalFeatures = NodeTexts(optional);
    lilv_nodes_free(optional);
    LilvNodes* data = lilv_plugin_get_extension_data(s.plugin);
    id.extensions = NodeTexts(data);
    lilv_nodes_free(data);
  }
  // Refused here, before the binary is loaded, so that the message can name the feature; a failed
  // instantiation would give no reason.
  for (const std::string& f : id.requiredFeatures)
    if (!Offered(f))
      throw HostError(path + ": the plug-in requires " + f + ", which this host does not offer");
  {
    LilvNodes* requiredOptions =
        lilv_world_find_nodes(s.world, lilv_plugin_get_uri(s.plugin), u(LV2_OPTIONS__requiredOption), nullptr);
    for (const std::string& o : NodeTexts(requiredOptions))
      if (!OptionGiven(o))
      {
        // The nodes are freed by hand on this path too, as nothing else owns them when the
        // exception leaves.
        lilv_nodes_free(requiredOptions);
        throw HostError(path + ": the plug-in requires the option " + o + ", which this host does not give");
      }
    lilv_nodes_free(requiredOptions);
  }

  // The ports as lilv describes them.
  const uint32_t numPorts = lilv_plugin_get_num_ports(s.plugin);
  if (numPorts > 4096)
    throw HostError(path + ": " + std::to_string(numPorts) + " ports are more than this host takes");
  // Ports are appended in index order and none is skipped, so id.ports[n] is port n. ParamPort,
  // OutputValue and the buffer tables rely on that.
  for (uint32_t i = 0; i < numPorts; ++i)
  {
    const LilvPort* port = lilv_plugin_get_port_by_index(s.plugin, i);
    if (port == nullptr)
      throw HostError(path + ": port " + std::to_string(i) + " is not described");
    PortInfo p;
    p.index = i;
    p.symbol = NodeText(lilv_port_get_symbol(s.plugin, port));
    p.name = TakeNodeText(lilv_port_get_name(s.plugin, port));
    p.input = lilv_port_is_a(s.plugin, port, u(LV2_CORE__InputPort));
    const bool output = lilv_port_is_a(s.plugin, port, u(LV2_CORE__OutputPort));
    p.optional = lilv_port_has_property(s.plugin, port, u(LV2_CORE__connectionOptional));
    if (lilv_port_is_a(s.plugin, port, u(LV2_CORE__AudioPort)))
      p.kind = PortInfo::Kind::kAudio;
    else if (lilv_port_is_a(s.plugin, port, u(LV2_CORE__ControlPort)))
      p.kind = PortInfo::Kind::kControl;
    else if (lilv_port_is_a(s.plugin, port, u(LV2_CORE__CVPort)))
      p.kind = PortInfo::Kind::kCv;
    else if (lilv_port_is_a(s.plugin, port, u(LV2_ATOM__AtomPort)))
      p.kind = PortInfo::Kind::kAtom;
    // Equal flags mean that the port is neither an input nor an output, or claims to be both. A
    // port of unknown kind passes if it may stay unconnected.
    if (p.input == output || (p.kind == PortInfo::Kind::kOther && !p.optional))
      throw HostError(path + ": port " + std::to_string(i) + " (" + p.symbol +
                      ") is of a kind this host cannot connect");
    p.integer = lilv_port_has_property(s.plugin, port, u(LV2_CORE__integer));
    p.enumeration = lilv_port_has_property(s.plugin, port, u(LV2_CORE__enumeration));
    p.toggled = lilv_port_has_property(s.plugin, port, u(LV2_CORE__toggled));
    p.midi = p.kind == PortInfo::Kind::kAtom && lilv_port_supports_event(s.plugin, port, u(LV2_MIDI__MidiEvent));
    LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
    lilv_port_get_range(s.plugin, port, &def, &min, &max);
    // Takes a limit only if it is a finite number. Otherwise out keeps what it had and the result
    // is false, so the has-flags tell a stated value from an assumed one.
    const auto number = [](LilvNode* n, float& out)
    {
      if (n == nullptr || (!lilv_node_is_float(n) && !lilv_node_is_int(n)))
        return false;
      const float v = lilv_node_as_float(n);
      if (!std::isfinite(v))
        return false;
      out = v;
      return true;
    };
    p.hasMin = number(min, p.min);
    p.hasMax = number(max, p.max);
    p.hasDefault = number(def, p.defaultValue);
    // lilv_port_get_range hands over all three nodes, and they are freed whether they were used or
    // not.
    lilv_node_free(def);
    lilv_node_free(min);
    lilv_node_free(max);
    if (LilvScalePoints* points = lilv_port_get_scale_points(s.plugin, port))
    {
      LILV_FOREACH(scale_points, k, points)
      {
        const LilvScalePoint* sp = lilv_scale_points_get(points, k);
        const LilvNode* value = lilv_scale_point_get_value(sp);
        if (value && (lilv_node_is_float(value) || lilv_node_is_int(value)) && std::isfinite(lilv_node_as_float(value)))
          p.scalePoints.emplace_back(lilv_node_as_float(value), NodeText(lilv_scale_point_get_label(sp)));
      }
      lilv_scale_points_free(points);
      // In order of value, so that SetParameter settles a tie between two points on the lower one.
      std::sort(p.scalePoints.begin(), p.scalePoints.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    if (LilvNodes* units = lilv_port_get_value(s.plugin, port, u(LV2_UNITS__unit)))
    {
      const LilvNode* unit = lilv_nodes_get_first(units);
      if (unit && lilv_node_is_uri(unit))
      {
        LilvNode* symbol = lilv_world_get(s.world, unit, u(LV2_UNITS__symbol), nullptr);
        if (symbol == nullptr)
        {
          // The units' own description, read on demand.
          lilv_world_load_resource(s.world, unit);
          symbol = lilv_world_get(s.world, unit, u(LV2_UNITS__symbol), nullptr);
        }
        p.unit = TakeNodeText(symbol);
        // A unit without a symbol is shown by the last part of its URI: one ending in "#db" gives
        // "db". With no '#' the label stays empty.
        if (p.unit.empty())
        {
          const std::string uri = NodeText(unit);
          const size_t hash = uri.rfind('#');
          p.unit = hash == std::string::npos ? std::string() : uri.substr(hash + 1);
        }
      }
      lilv_nodes_free(units);
    }
    id.ports.push_back(std::move(p));
  }
  {
    // A latency output is named by its designation.
    const LilvPort* latency =
        lilv_plugin_get_port_by_designation(s.plugin, u(LV2_CORE__OutputPort), u(LV2_CORE__latency));
    // UINT32_MAX stands for no such port, here and below; the limit on the number of ports keeps
    // it from being a real index.
    id.latencyPort = latency ? lilv_port_get_index(s.plugin, latency) : UINT32_MAX;
  }
  const LilvPort* enabled = lilv_plugin_get_port_by_designation(s.plugin, u(LV2_CORE__InputPort), u(LV2_CORE__enabled));
  const LilvPort* freeWheeling =
      lilv_plugin_get_port_by_designation(s.plugin, u(LV2_CORE__InputPort), u(LV2_CORE__freeWheeling));
  // These two inputs belong to the host: they get fixed values below and do not appear among the
  // parameters.
  const uint32_t enabledPort = enabled ? lilv_port_get_index(s.plugin, enabled) : UINT32_MAX;
  const uint32_t freeWheelingPort = freeWheeling ? lilv_port_get_index(s.plugin, freeWheeling) : UINT32_MAX;

  // Buffers: audio and CV of the block size, atom buffers of what the port
  // asks within bounds, control values at their defaults.
  for (State::Buffers& b : s.sets)
  {
    // One entry per port of any kind, so a port index can be used directly; entries that do not
    // suit the port's kind stay empty or unused.
    b.audio.resize(numPorts);
    b.atom.resize(numPorts);
    b.control.assign(numPorts, 0.0f);
  }
  s.atomCapacity.assign(numPorts, 0);
  for (const PortInfo& p : id.ports)
  {
    if (p.kind == PortInfo::Kind::kAudio || p.kind == PortInfo::Kind::kCv)
    {
      for (State::Buffers& b : s.sets)
        b.audio[p.index].assign(static_cast<size_t>(block), 0.0f);
      if (p.kind == PortInfo::Kind::kAudio)
        (p.input ? s.audioIn : s.audioOut).push_back(p.index);
    }
    else if (p.kind == PortInfo::Kind::kAtom)
    {
      // A minimum size the port states is held between the two bounds and rounded up to whole
      // 8-byte words: 100 bytes become 8192, while 10001 become 10008, which is 1251 words.
      size_t bytes = kMinAtomBytes;
      const LilvPort* port = lilv_plugin_get_port_by_index(s.plugin, p.index);
      if (LilvNodes* sizes = lilv_port_get_value(s.plugin, port, u(LV2_RESIZE_PORT__minimumSize)))
      {
        const LilvNode* n = lilv_nodes_get_first(sizes);
        if (n && lilv_node_is_int(n) && lilv_node_as_int(n) > 0)
          bytes = std::clamp<size_t>(static_cast<size_t>(lilv_node_as_int(n)), kMinAtomBytes, kMaxAtomBytes);
        lilv_nodes_free(sizes);
      }
      bytes = (bytes + 7) & ~size_t{7};
      s.atomCapacity[p.index] = bytes;
      for (State::Buffers& b : s.sets)
        b.atom[p.index].assign(bytes / 8, 0);
      // The first MIDI input takes the events unless the plug-in designates a control port, which
      // is looked at after this loop.
      if (p.input && p.midi && s.midiPort == UINT32_MAX)
        s.midiPort = p.index;
    }
    else if (p.kind == PortInfo::Kind::kControl && p.input)
    {
      // The stated default, else the minimum, else 0. The clamp is made for an ordered range
      // alone, because std::clamp is undefined when the lower bound is above the upper.
      float v = p.hasDefault ? p.defaultValue : (p.hasMin ? p.min : 0.0f);
      if (p.hasMin && p.hasMax && p.min <= p.max)
        v = std::clamp(v, p.min, p.max);
      // The plug-in is switched on and told that it runs in real time; every other control input
      // becomes a parameter.
      if (p.index == enabledPort)
        v = 1.0f;
      else if (p.index == freeWheelingPort)
        v = 0.0f;
      else
        s.params.push_back(static_cast<int32_t>(p.index));
      // Both sets get the value, so either can be connected first.
      for (State::Buffers& b : s.sets)
        b.control[p.index] = v;
    }
  }
  {
    // The main control port, where the plug-in names one, takes the MIDI.
    const LilvPort* control =
        lilv_plugin_get_port_by_designation(s.plugin, u(LV2_CORE__InputPort), u(LV2_CORE__control));
    if (control && id.ports[lilv_port_get_index(s.plugin, control)].midi)
      s.midiPort = lilv_port_get_index(s.plugin, control);
  }

  // Presets, in URI order with numbers as numbers.
  {
    LilvNodes* presets = lilv_plugin_get_related(s.plugin, u(LV2_PRESETS__Preset));
    LILV_FOREACH(nodes, i, presets)
    {
      const LilvNode* preset = lilv_nodes_get(presets, i);
      // The label usually stands in the preset's own file, which is not read until asked for;
      // without this the lookup below could find nothing.
      lilv_world_load_resource(s.world, preset);
      LilvNode* label = lilv_world_get(s.world, preset, u(kRdfsLabel), nullptr);
      if (label == nullptr)
        label = lilv_world_get(s.world, preset, u(kDoapName), nullptr);
      s.presets.emplace_back(NodeText(preset), TakeNodeText(label));
    }
    lilv_nodes_free(presets);
    // A program number is a position in this list, so the order has to be the same at each load.
    std::sort(s.presets.begin(), s.presets.end(),
              [](const auto& a, const auto& b) { return NaturalLess(a.first, b.first); });
  }

  // Features and options.
  s.map = {&s, &MapUri};
  s.unmap = {&s, &UnmapUri};
  s.maxBlock = block;
  s.minBlock = 0; // runs of 0 frames are made
  s.sequenceSize = static_cast<int32_t>(kMinAtomBytes);
  s.rate = static_cast<float>(rate);
  const LV2_URID intType = s.Map(LV2_ATOM__Int);
  // Each option gives a key, the value's size and type, and the address of a field in State. The
  // nominal block length further down points at maxBlock as well, since full blocks are what the
  // host expects to run.
  s.options[0] = {LV2_OPTIONS_INSTANCE, 0, s.Map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), intType, &s.maxBlock};
  s.options[1] = {LV2_OPTIONS_INSTANCE, 0, s.Map(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), intType, &s.minBlock};
  s.options[2] = {LV2_OPTIONS_INSTANCE, 0,       s.Map(LV2_BUF_SIZE__nominalBlockLength),
                  sizeof(int32_t),      intType, &s.maxBlock};
  s.options[3] = {LV2_OPTIONS_INSTANCE, 0,       s.Map(LV2_BUF_SIZE__sequenceSize),
                  sizeof(int32_t),      intType, &s.sequenceSize};
  s.options[4] = {LV2_OPTIONS_INSTANCE,   0,      s.Map(LV2_PARAMETERS__sampleRate), sizeof(float),
                  s.Map(LV2_ATOM__Float), &s.rate};
  // The zero key and null value end the list; a new option goes before this entry, and the array
  // must grow with it.
  s.options[5] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
  s.mapFeature = {LV2_URID__map, &s.map};
  s.unmapFeature = {LV2_URID__unmap, &s.unmap};
  s.optionsFeature = {LV2_OPTIONS__options, s.options};
  s.boundedFeature = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
  s.features[0] = &s.mapFeature;
  s.features[1] = &s.unmapFeature;
  s.features[2] = &s.optionsFeature;
  s.features[3] = &s.boundedFeature;
  s.features[4] = nullptr;

  // The features must be complete by now: the plug-in may call the URID map and read the options
  // while it is being made.
  s.instance = lilv_plugin_instantiate(s.plugin, rate, s.features);
  if (s.instance == nullptr)
    throw HostError(path + ": the plug-in could not be instantiated (its binary did not load, or it refused)");
  // Null when the plug-in offers no state interface; HasStateInterface is asked before it is used.
  s.stateInterface =
      static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(s.instance, LV2_STATE__interface));
  // The ports must have their buffers before the first activate and run.
  s.Connect(s.set);
}

// Defined here, where State is a complete type, as the unique_ptr needs it to be; State's own
// destructor shuts the plug-in down.
Lv2PluginHost::~Lv2PluginHost() = default;

std::string Lv2PluginHost::EffectName()
{
  return state->identity.name;
}

int32_t Lv2PluginHost::NumInputs() const
{
  return static_cast<int32_t>(state->audioIn.size());
}
int32_t Lv2PluginHost::NumOutputs() const
{
  return static_cast<int32_t>(state->audioOut.size());
}
int32_t Lv2PluginHost::NumParams() const
{
  return static_cast<int32_t>(state->params.size());
}

const Lv2PluginHost::Identity& Lv2PluginHost::Describe() const
{
  return state->identity;
}

const Lv2PluginHost::PortInfo& Lv2PluginHost::ParamPort(int32_t index) const
{
  // Two steps: parameter to port index, port index to description. A negative index becomes a huge
  // one in the cast, so at() throws std::out_of_range for it as for one past the end.
  return state->identity.ports.at(static_cast<size_t>(state->params.at(static_cast<size_t>(index))));
}

std::string Lv2PluginHost::ParamName(int32_t index)
{
  return ParamPort(index).name;
}
std::string Lv2PluginHost::ParamLabel(int32_t index)
{
  return ParamPort(index).unit;
}

float Lv2PluginHost::PortValue(int32_t param) const
{
  const PortInfo& p = ParamPort(param);
  return state->sets[state->set].control[p.index];
}

// Where parameter changes, presets and restored chunks all end up. The value is in the port's own
// units and is held to its range when both limits are given; one that is not finite is ignored.
// The plug-in sees it at its next run.
void Lv2PluginHost::SetPortValue(int32_t param, float value)
{
  const PortInfo& p = ParamPort(param);
  if (!std::isfinite(value))
    return;
  if (p.hasMin && p.hasMax && p.min <= p.max)
    value = std::clamp(value, p.min, p.max);
  state->Control(p.index) = value;
}

float Lv2PluginHost::OutputValue(uint32_t port) const
{
  const auto& ports = state->identity.ports;
  // NAN tells a port that is no control output, or does not exist, from one whose value is 0.
  if (port >= ports.size() || ports[port].input || ports[port].kind != PortInfo::Kind::kControl)
    return NAN;
  return state->sets[state->set].control[port];
}

std::string Lv2PluginHost::ParamDisplay(int32_t index)
{
  const PortInfo& p = ParamPort(index);
  const float v = PortValue(index);
  // An exact match is enough, because SetParameter puts an enumeration on one of its listed
  // values.
  for (const auto& [value, label] : p.scalePoints)
    if (value == v)
      return label;
  if (p.toggled)
    return v > 0.0f ? "on" : "off";
  return NumberText(v, p.integer || p.enumeration);
}

// The port's value as a share of its range: with limits of -12 and 12 a value of 0 gives 0.5. A
// missing limit counts as 0 or 1, and a range that is empty or reversed gives 0 instead of a
// division by zero.
float Lv2PluginHost::GetParameter(int32_t index)
{
  const PortInfo& p = ParamPort(index);
  const float lo = p.hasMin ? p.min : 0.0f, hi = p.hasMax ? p.max : 1.0f;
  const double span = static_cast<double>(hi) - lo;
  if (!(span > 0.0))
    return 0.0f;
  return static_cast<float>(std::clamp((static_cast<double>(PortValue(index)) - lo) / span, 0.0, 1.0));
}

// The way back from 0..1 to the port's units, then to a value the port can have. With limits of 0
// and 3, 0.5 gives 1.5, which an integer port takes as 2; a toggled port goes to one limit or the
// other, changing over at 0.5.
void Lv2PluginHost::SetParameter(int32_t index, float normalized)
{
  const PortInfo& p = ParamPort(index);
  if (!std::isfinite(normalized))
    return;
  const double n = std::clamp(static_cast<double>(normalized), 0.0, 1.0);
  const float lo = p.hasMin ? p.min : 0.0f, hi = p.hasMax ? p.max : 1.0f;
  double v = lo + n * (static_cast<double>(hi) - lo);
  if (p.toggled)
    v = n >= 0.5 ? hi : lo;
  else if (p.enumeration && !p.integer && !p.scalePoints.empty())
  {
    // The nearest listed value.
    double best = p.scalePoints.front().first;
    // With points at 0, 1 and 3 and a v of 1.8, the distances are 1.8, 0.8 and 1.2, so 1 is taken.
    for (const auto& point : p.scalePoints)
      if (std::fabs(point.first - v) < std::fabs(best - v))
        best = point.first;
    v = best;
  }
  else if (p.integer || p.enumeration)
    v = std::round(v);
  SetPortValue(index, static_cast<float>(v));
}

int32_t Lv2PluginHost::NumPrograms() const
{
  return static_cast<int32_t>(state->presets.size());
}
int32_t Lv2PluginHost::CurrentProgram()
{
  return state->currentProgram;
}

std::string Lv2PluginHost::ProgramNameIndexed(int32_t index)
{
  if (index < 0 || index >= NumPrograms())
    return {};
  return state->presets[static_cast<size_t>(index)].second;
}

std::vector<std::string> Lv2PluginHost::PresetUris() const
{
  std::vector<std::string> out;
  for (const auto& preset : state->presets)
    out.push_back(preset.first);
  return out;
}

// Applies a preset: lilv reads it, hands each port value to SetPortFromState and lets the plug-in
// restore any properties. An index out of range is ignored, and a preset that cannot be read
// throws and leaves the current program as it was.
void Lv2PluginHost::SetProgram(int32_t index)
{
  State& s = *state;
  if (index < 0 || index >= NumPrograms())
    return;
  const std::string& uri = s.presets[static_cast<size_t>(index)].first;
  LilvNode* node = lilv_new_uri(s.world, uri.c_str());
  LilvState* preset = node ? lilv_state_new_from_world(s.world, &s.map, node) : nullptr;
  // uri was read from the preset list, and lilv_state_new_from_world no longer needs the node once
  // it has returned.
  lilv_node_free(node);
  if (preset == nullptr)
    throw HostError(path + ": the preset " + uri + " could not be read");
  PortSink sink{this, &s};
  lilv_state_restore(preset, s.instance, &SetPortFromState, &sink, 0, s.features);
  lilv_state_free(preset);
  s.currentProgram = index;
}

// Both functions are required, so that a state which can be saved can also be put back.
bool Lv2PluginHost::HasStateInterface() const
{
  return state->stateInterface != nullptr && state->stateInterface->save != nullptr &&
         state->stateInterface->restore != nullptr;
}

bool Lv2PluginHost::SaveProperties(std::vector<StateProperty>& out)
{
  State& s = *state;
  // Cleared first and filled only on success, so a failed save never leaves a partial list with
  // the caller.
  out.clear();
  if (!HasStateInterface())
    return false;
  SaveTarget target{&s, {}};
  const LV2_State_Status status = s.stateInterface->save(lilv_instance_get_handle(s.instance), &StoreProperty, &target,
                                                         LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, s.features);
  if (status != LV2_STATE_SUCCESS)
    return false;
  out = std::move(target.properties);
  return true;
}

// Gives the plug-in's own status, or -1, which is no LV2 status, when it has no state interface.
// The list must stay unchanged during the call, as the plug-in is handed pointers into it.
int Lv2PluginHost::RestoreProperties(const std::vector<StateProperty>& properties)
{
  State& s = *state;
  if (!HasStateInterface())
    return -1;
  RestoreSource source{&s, &properties};
  return s.stateInterface->restore(lilv_instance_get_handle(s.instance), &RetrieveProperty, &source, 0, s.features);
}

// LV2 has one state, so the bank flag is ignored. The result is empty without a state interface,
// when the save fails or when the chunk grows too large. With no parameters and no properties it
// is 16 bytes: magic, version and two counts of 4 bytes each.
std::vector<uint8_t> Lv2PluginHost::GetChunk(bool)
{
  State& s = *state;
  if (!HasStateInterface())
    return {};
  std::vector<Property> properties;
  if (!SaveProperties(properties))
    return {};
  std::vector<uint8_t> out(std::begin(kChunkMagic), std::end(kChunkMagic));
  PutU32(out, kChunkVersion);
  PutU32(out, static_cast<uint32_t>(s.params.size()));
  for (int32_t i = 0; i < NumParams(); ++i)
  {
    PutText(out, ParamPort(i).symbol);
    uint32_t bits = 0;
    const float v = PortValue(i);
    // The float's bits rather than a text, so the value comes back exactly.
    std::memcpy(&bits, &v, sizeof bits);
    PutU32(out, bits);
  }
  PutU32(out, static_cast<uint32_t>(properties.size()));
  for (const Property& p : properties)
  {
    PutText(out, p.key);
    PutText(out, p.type);
    PutU32(out, p.flags);
    PutU32(out, static_cast<uint32_t>(p.value.size()));
    out.insert(out.end(), p.value.begin(), p.value.end());
    if (out.size() > kMaxChunkBytes)
      return {};
  }
  return out;
}

intptr_t Lv2PluginHost::SetChunk(bool, const std::vector<uint8_t>& bytes)
{
  State& s = *state;
  if (!HasStateInterface() || bytes.size() < 8 || bytes.size() > kMaxChunkBytes ||
      !std::equal(std::begin(kChunkMagic), std::end(kChunkMagic), bytes.begin()))
    return 0;
  // Read all of it before anything is applied: a chunk refused is refused whole.
  Reader r(bytes);
  std::vector<uint8_t> skip;
  uint32_t version = 0, ports = 0, count = 0;
  // A control entry takes at least 8 bytes, 4 for the symbol's length and 4 for the value. A count
  // that the remaining bytes cannot hold is therefore refused before the loop starts.
  if (!r.Bytes(4, skip) || !r.U32(version) || version != kChunkVersion || !r.U32(ports) || ports > r.Left() / 8)
    return 0;
  std::vector<std::pair<std::string, float>> values;
  for (uint32_t i = 0; i < ports; ++i)
  {
    std::string symbol;
    uint32_t bits = 0;
    if (!r.Text(symbol) || !r.U32(bits))
      return 0;
    float v = 0.0f;
    std::memcpy(&v, &bits, sizeof v);
    values.emplace_back(std::move(symbol), v);
  }
  // The same test for properties: two text lengths, the flags and the value's size make at least
  // 16 bytes each.
  if (!r.U32(count) || count > r.Left() / 16)
    return 0;
  std::vector<Property> properties;
  for (uint32_t i = 0; i < count; ++i)
  {
    Property p;
    uint32_t size = 0;
    if (!r.Text(p.key) || !r.Text(p.type) || !r.U32(p.flags) || !r.U32(size) || !r.Bytes(size, p.value))
      return 0;
    properties.push_back(std::move(p));
  }
  // Bytes left over mean that the chunk is not what GetChunk writes.
  if (r.Left() != 0)
    return 0;
  const int status = RestoreProperties(properties);
  // The control values follow the state, as a host restoring a session sets
  // them after the plug-in's properties.
  PortSink sink{this, &s};
  const uint32_t floatType = s.Map(LV2_ATOM__Float);
  // Presented as float atoms, so that chunk values take the same path as preset values, with the
  // same lookup by symbol, the same clamping and the same dropping of values that are not finite.
  for (const auto& [symbol, value] : values)
    SetPortFromState(symbol.c_str(), &sink, &value, sizeof value, floatType);
  return status == LV2_STATE_SUCCESS ? 1 : 0;
}

void Lv2PluginHost::StartProcess()
{
  State& s = *state;
  // The flag makes repeated calls harmless: LV2 wants activate and deactivate in turn, and
  // ProcessFloat calls this for each block.
  if (!s.active)
  {
    lilv_instance_activate(s.instance);
    s.active = true;
  }
}

void Lv2PluginHost::StopProcess()
{
  State& s = *state;
  if (s.active)
  {
    lilv_instance_deactivate(s.instance);
    s.active = false;
  }
}

bool Lv2PluginHost::IsActive() const
{
  return state->active;
}

void Lv2PluginHost::SendMidi(const std::vector<MidiAt>& events)
{
  // Messages of 1 to 3 bytes are kept, the size of MidiAt's data; others are dropped. They add up
  // over several calls until a run plays them.
  for (const MidiAt& e : events)
    if (e.size >= 1 && e.size <= 3)
      state->pending.push_back(e);
}

// Moves the plug-in to the other buffer set between runs. The control values go along, or
// parameters would jump back to what that set last held; audio and atom inputs are written afresh
// by each ProcessFloat.
void Lv2PluginHost::SwapBuffers()
{
  State& s = *state;
  const int next = 1 - s.set;
  s.sets[next].control = s.sets[s.set].control;
  s.set = next;
  s.Connect(s.set);
}

void Lv2PluginHost::ProcessFloat(float** inputs, float** outputs, int32_t frames)
{
  State& s = *state;
  // The buffers hold blockSize frames, and the plug-in was told that this is the longest run.
  if (frames < 0 || frames > blockSize)
    throw HostError(path + ": a block of " + std::to_string(frames) + " frames is beyond the instance's " +
                    std::to_string(blockSize));
  StartProcess();
  State::Buffers& b = s.sets[s.set];
  const auto n = static_cast<size_t>(frames);
  for (size_t k = 0; k < s.audioIn.size(); ++k)
  {
    std::vector<float>& in = b.audio[s.audioIn[k]];
    if (inputs != nullptr && inputs[k] != nullptr)
      std::copy(inputs[k], inputs[k] + n, in.begin());
    else
      std::fill(in.begin(), in.end(), 0.0f);
  }
  for (const uint32_t port : s.audioOut)
    std::fill(b.audio[port].begin(), b.audio[port].end(), 0.0f);

  // Atom inputs: empty sequences, the MIDI port with the pending events at
  // their frames (within this block, in order; what does not fit waits for
  // the next block).
  const LV2_URID sequenceType = s.Map(LV2_ATOM__Sequence), midiType = s.Map(LV2_MIDI__MidiEvent),
                 chunkType = s.Map(LV2_ATOM__Chunk);
  // Events for which the buffer has no room in this run.
  std::vector<MidiAt> later;
  for (const PortInfo& p : s.identity.ports)
  {
    if (p.kind != PortInfo::Kind::kAtom)
      continue;
    auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(b.atom[p.index].data());
    const size_t capacity = s.atomCapacity[p.index];
    if (!p.input)
    {
      // An output's atom says how much room the plug-in has.
      seq->atom.type = chunkType;
      // The size of an atom does not count its own 8-byte header, so that is taken off the
      // capacity.
      seq->atom.size = static_cast<uint32_t>(capacity - sizeof(LV2_Atom));
      continue;
    }
    seq->atom.type = sequenceType;
    // The body's header alone, which makes a sequence with no events; each event below adds its
    // bytes to this size.
    seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
    seq->body.unit = 0;
    seq->body.pad = 0;
    // A run of 0 frames has no frame to put an event on, so the events stay pending; the clamp
    // below would also have its bounds reversed.
    if (p.index != s.midiPort || frames == 0)
      continue;
    // LV2 wants a sequence ordered by time. The stable sort keeps messages of the same frame in
    // the order they were sent, and those held over, now at frame 0, before new ones at frame 0.
    std::stable_sort(s.pending.begin(), s.pending.end(),
                     [](const MidiAt& x, const MidiAt& y) { return x.frame < y.frame; });
    auto* body = reinterpret_cast<uint8_t*>(&seq->body);
    for (const MidiAt& e : s.pending)
    {
      // 16 bytes of event header and 8 for the message, since events are padded to 8 bytes. A
      // buffer of 8192 bytes holds 340 of them: 16 + 340 * 24 = 8176, and one more would need
      // 8200.
      const size_t room = sizeof(LV2_Atom_Event) + 8;
      if (sizeof(LV2_Atom) + seq->atom.size + room > capacity)
      {
        MidiAt next = e;
        // The event's own time has passed by the next block, so it plays at that block's start.
        next.frame = 0;
        later.push_back(next);
        continue;
      }
      auto* event = reinterpret_cast<LV2_Atom_Event*>(body + seq->atom.size);
      // A frame outside the block is moved to its nearest end: 300 in a block of 256 becomes 255.
      event->time.frames = std::clamp<int64_t>(e.frame, 0, frames - 1);
      event->body.size = e.size;
      event->body.type = midiType;
      // The padding behind the message is cleared, so no bytes of an earlier block remain in it.
      std::memset(event + 1, 0, 8);
      std::memcpy(event + 1, e.data, e.size);
      seq->atom.size += static_cast<uint32_t>(room);
    }
    // Pending now holds what did not fit, in order, and the events just written are let go.
    s.pending.swap(later);
    later.clear();
  }
  if (s.midiPort == UINT32_MAX && frames > 0)
    s.pending.clear(); // nowhere to play them

  lilv_instance_run(s.instance, static_cast<uint32_t>(frames));

  for (const PortInfo& p : s.identity.ports)
  {
    if (p.input)
      continue;
    if (p.kind == PortInfo::Kind::kAtom)
    {
      const auto* seq = reinterpret_cast<const LV2_Atom*>(b.atom[p.index].data());
      // The plug-in replaced the size set before the run with that of what it wrote, so the header
      // has to be added back before comparing with the capacity.
      if (sizeof(LV2_Atom) + static_cast<size_t>(seq->size) > s.atomCapacity[p.index])
      {
        s.Violation("port " + p.symbol + ": the plug-in wrote an atom larger than the buffer's room");
        // Nothing reads it; an empty sequence keeps the buffer sane.
        b.atom[p.index].assign(b.atom[p.index].size(), 0);
      }
    }
    else if (p.kind == PortInfo::Kind::kControl && !std::isfinite(b.control[p.index]))
      s.Violation("port " + p.symbol + ": the control output is not a finite number");
  }
  // Copied after the run, and only the frames asked for; a channel for which the caller gives no
  // buffer is skipped.
  for (size_t k = 0; k < s.audioOut.size(); ++k)
    if (outputs != nullptr && outputs[k] != nullptr)
      std::copy_n(b.audio[s.audioOut[k]].begin(), n, outputs[k]);
}

void Lv2PluginHost::ProcessDouble(double** inputs, double** outputs, int32_t frames)
{
  // Through the float path: LV2 audio is 32-bit.
  if (frames < 0 || frames > blockSize)
    throw HostError(path + ": a block of " + std::to_string(frames) + " frames is beyond the instance's " +
                    std::to_string(blockSize));
  // The range check has to come first: a negative count would turn into a huge size here.
  const auto n = static_cast<size_t>(frames);
  std::vector<std::vector<float>> in(static_cast<size_t>(NumInputs()), std::vector<float>(n)),
      out(static_cast<size_t>(NumOutputs()), std::vector<float>(n));
  std::vector<float*> inPtrs, outPtrs;
  for (size_t k = 0; k < in.size(); ++k)
  {
    if (inputs != nullptr && inputs[k] != nullptr)
      for (size_t i = 0; i < n; ++i)
        in[k][i] = static_cast<float>(inputs[k][i]);
    inPtrs.push_back(in[k].data());
  }
  for (auto& o : out)
    outPtrs.push_back(o.data());
  // Activation, MIDI and the checks after the run happen in there, so both sample formats behave
  // alike.
  ProcessFloat(inPtrs.data(), outPtrs.data(), frames);
  for (size_t k = 0; k < out.size(); ++k)
    if (outputs != nullptr && outputs[k] != nullptr)
      for (size_t i = 0; i < n; ++i)
        outputs[k][i] = out[k][i];
}

std::vector<std::string> Lv2PluginHost::TakeViolations()
{
  std::lock_guard<std::mutex> lock(state->violationLock);
  std::vector<std::string> out;
  // Swapped out under the lock, so each violation is handed over once and the list starts empty
  // again.
  out.swap(state->violations);
  return out;
}
