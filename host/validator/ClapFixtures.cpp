/*
 * Hands the CLAP checks their plug-in instances and the parameter reads and writes they share.
 * Each instance is held by a ClapInstance, whose deleter deactivates the host and reports its
 * violations before freeing it, so a check that ends by throwing still gets its findings out.
 */
#include "ClapFixtures.h"

#include "ext/params.h"

namespace validator
{

void ReportClapViolations(ClapPluginHost& host)
{
  for (const std::string& v : host.TakeViolations())
    WriteLine("V F\t" + v);
  for (const std::string& w : host.TakeWarnings())
    WriteLine("V W\t" + w);
}

ClapInstance NewClap()
{
  return ClapInstance(new ClapPluginHost(pluginPath, ClapPluginHost::Unstarted{}, true));
}

ClapInstance ActiveClap(double rate, int32_t block)
{
  auto host = NewClap();
  Require(host->Activate(rate, block), "activate at " + std::to_string(static_cast<int>(rate)) + " Hz, " +
                                           std::to_string(block) + " frames refused");
  return host;
}

void RequireSaneClapValues(ClapPluginHost& host, const std::string& after)
{
  for (int32_t i = 0; i < host.NumParams(); ++i)
  {
    const ClapPluginHost::ParamInfo info = host.Param(i);
    const double v = host.PlainValue(i);
    // The limits are inclusive and in the parameter's own plain units, unlike the fixed 0 to 1 of
    // RequireFiniteParameters.
    Require(std::isfinite(v) && v >= info.min && v <= info.max,
            "parameter " + std::to_string(info.id) + " is " + Exact(static_cast<float>(v)) + " after " + after +
                ", outside " + Exact(static_cast<float>(info.min)) + ".." + Exact(static_cast<float>(info.max)));
  }
}

std::vector<double> ClapValues(ClapPluginHost& host)
{
  std::vector<double> values;
  for (int32_t i = 0; i < host.NumParams(); ++i)
    values.push_back(host.PlainValue(i));
  return values;
}

void RandomiseClap(ClapPluginHost& host, std::mt19937& rng)
{
  // Read-only parameters draw nothing from rng, so the values a seed gives depend on which
  // parameters are writable.
  for (int32_t i = 0; i < host.NumParams(); ++i)
    if ((host.Param(i).flags & CLAP_PARAM_IS_READONLY) == 0)
      host.SetParameter(i, UniformValue(rng));
  host.FlushParameters();
}

// Joins with single spaces: "instrument" and "stereo" give "instrument stereo"; a null list gives
// an empty string.
std::string Features(const clap_plugin_descriptor_t& d)
{
  std::string all;
  for (size_t i = 0; d.features != nullptr && d.features[i] != nullptr && i < 64; ++i)
    all += std::string(all.empty() ? "" : " ") + d.features[i];
  return all;
}

} // namespace validator
