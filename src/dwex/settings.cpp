#include "dwex/settings.h"

#include "core/endpoints.h"
#include "core/url.h"

namespace ombrix::dwex {

std::string trenches_base() { return core::endpoint("trenches.site"); }
std::string explorer_base() { return core::endpoint("explorer.4663"); }
std::string pair_chart_base() { return core::endpoint("pair.chart"); }
std::string dwex_family_base() { return core::endpoint("dwex.family"); }
std::string dwex_api_base() { return core::endpoint("dwex.api"); }
std::string chain_rpc_url() { return core::endpoint("rpc.4663"); }

std::string partner_tag() {
  auto u = core::parse_url(dwex_family_base());
  return u ? core::hostname(*u) : std::string();
}

}  // namespace ombrix::dwex
