// The Shield's hand-over to the page view's web processes and the check that runs there.
//
// On Linux each request of the page view is decided inside its web process, which cannot ask the
// UI process and wait. The UI process therefore hands every web process what the check needs: the
// settings word and, once a refresher run has installed one, the rule text of the engine in force
// (the web process builds its own engine from it). Blocks are reported back to the UI process,
// which keeps the counters the Shield page shows.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shield/shield.h"

namespace ombrix::shield {

// One hand-over message. Without `rules` the receiver keeps the engine it has.
struct Handover {
  uint32_t prefs = 0;  // ShieldPrefs::pack()
  std::optional<std::string_view> rules;
};

// The wire form: "ombrix-shield 1\n", "prefs <decimal>\n", then optionally "rules <byte count>\n"
// followed by exactly that many bytes. Nothing else may follow.
std::string encode_handover(uint32_t prefs, const std::string* rules);
// Nothing for anything that is not exactly the wire form. `rules` views into `bytes`.
std::optional<Handover> decode_handover(std::string_view bytes);

// The web process's side: a Shield of its own fed by hand-overs. Not thread-safe beyond what
// Shield itself guarantees: call apply from one thread.
class ShieldAgent {
 public:
  ShieldAgent();
  // Takes the settings at once; a rule text is built into an engine on the calling thread.
  void apply(const Handover& h);
  // Installs an engine built elsewhere (a background build).
  void set_engine(std::shared_ptr<const Engine> engine);
  // True when the request is to be cancelled. `sec_fetch_dest` is the request's Sec-Fetch-Dest
  // header ("" when absent); requests on the internal scheme are never checked.
  bool check(std::string_view request_url, std::string_view page_url, std::string_view sec_fetch_dest);
  // Whether any hand-over arrived; before one, everything is allowed.
  bool configured() const { return configured_; }
  Shield& shield() { return *shield_; }

 private:
  ShieldHandle shield_;
  bool configured_ = false;
};

}  // namespace ombrix::shield
