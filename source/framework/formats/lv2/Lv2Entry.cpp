// The LV2 library's entry: lv2_descriptor and the one plug-in it describes.

#include <cmath>
#include <memory>

#include "Orbisyn.h"

using framework::IPlugBase;
using framework::IPlugLV2;
using framework::Lv2Host;
using framework::RecursiveLock;
using framework::ScopedLock;

namespace
{
// Instances are created one at a time. The lock is made on the first call and
// goes away when the library is unloaded.
RecursiveLock& CreationLock()
{
  static RecursiveLock lock;
  return lock;
}

LV2_Handle Instantiate(const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features)
{
  // A rate the engine cannot run at is refused rather than ignored, since the
  // host would otherwise believe the plug-in runs at it.
  if (!(sampleRate >= IPlugBase::kMinSampleRate) || !std::isfinite(sampleRate))
    return nullptr;
  ScopedLock lock(CreationLock());
  try
  {
    const Lv2Host host{sampleRate, features};
    auto plug = std::make_unique<Orbisyn>(&host);
    if (!plug->HasRequiredFeatures())
      return nullptr;
    plug->FillFreePresets("Empty", Orbisyn::kNumPresets);
    plug->OpenFromHost(sampleRate);
    // From here the host owns the instance and ends it with cleanup.
    return static_cast<IPlugLV2*>(plug.release());
  }
  catch (...)
  {
    return nullptr; // the host sees a plug-in that could not be created
  }
}

const LV2_Descriptor& OrbisynDescriptor()
{
  static const LV2_Descriptor descriptor = {
      Orbisyn::Identity().lv2.uri, &Instantiate,       &IPlugLV2::ConnectPort,  &IPlugLV2::Activate, &IPlugLV2::Run,
      &IPlugLV2::Deactivate,       &IPlugLV2::Cleanup, &IPlugLV2::ExtensionData};
  return descriptor;
}
} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
  return index == 0 ? &OrbisynDescriptor() : nullptr;
}
