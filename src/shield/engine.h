// The filter engine: network rules and element-hiding rules in Adblock Plus and uBlock Origin
// syntax, built once from list text and immutable afterwards (replace it whole when lists change).
// Every method is const and safe to call from several threads at once.
//
// An engine also has a serialized form: its tables as one block of bytes that another process
// reads in place (offsets, no pointers), so it answers at once without building and without a
// copy of its own; processes that map one form share its memory.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix::shield {

enum class RequestType : uint8_t {
  Other, Script, Image, Stylesheet, Object, Xhr, SubFrame, Ping, Websocket, Font, Media, Document,
};
// "script", "image", "stylesheet", "object", "xhr" (also "xmlhttprequest", "fetch"), "sub_frame"
// (also "subdocument"), "ping" (also "beacon"), "websocket", "font", "media", "document" (also
// "main_frame"); anything else, "csp_report" included, is Other.
RequestType parse_request_type(std::string_view text);

struct Verdict {
  enum Outcome { NoMatch, Blocked, Allowed };  // Allowed: a block rule matched and an exception won
  Outcome outcome = NoMatch;
  bool important = false;  // decided by an $important rule
  std::string_view rule;   // the deciding rule as written in the list; empty for NoMatch
  bool blocked() const { return outcome == Blocked; }
};

struct CosmeticResources {
  std::vector<std::string> hide_selectors;  // ascending byte order, each a valid selector
  std::vector<std::string> exceptions;      // ascending byte order
  bool generichide = false;                 // the page is exempt from generic hiding
};

struct EngineStats {
  size_t network = 0, exceptions = 0, important = 0, badfiltered = 0;
  size_t dropped = 0;          // network lines the engine does not apply
  size_t cosmetic = 0;         // element-hiding rules kept (hide and exception)
  size_t cosmetic_skipped = 0; // procedural, scriptlet, HTML and invalid-CSS rules
  size_t generic_bucket = 0;   // network rules checked against every request
};

class Engine {
 public:
  struct Impl;
  explicit Engine(std::unique_ptr<Impl> impl);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Nothing when the request address has no scheme://host form the engine can take.
  // `page` is the address of the page that made the request ("" when there is none); `method`
  // is the HTTP method in any case, "" when unknown.
  std::optional<Verdict> check(std::string_view url, std::string_view page, RequestType type,
                               std::string_view method = {}) const;

  CosmeticResources cosmetic_resources(std::string_view page) const;

  // The generic hiding selectors keyed by the given class names and ids (ids and classes as the
  // page reports them, without "." or "#"), minus `exceptions`, in the engine's order.
  std::vector<std::string> hidden_class_id_selectors(std::span<const std::string> classes,
                                                     std::span<const std::string> ids,
                                                     std::span<const std::string> exceptions) const;

  // Every selector the engine can hand to any page (for checks of the output).
  std::vector<std::string> all_selectors() const;

  EngineStats stats() const;

  // The serialized form (see load_engine). Versioned, with its length and checksums. Empty for
  // an engine read from a form that turns out to be damaged.
  std::string encode() const;

  // An engine read from a form checked as it is read (FormCheck::OnUse) found part of the form
  // damaged: it answers every check from then on with NoMatch and gives no element hiding, and
  // whoever holds it replaces it. `damage()` is the first damage found ("" while there is none).
  bool damaged() const;
  std::string damage() const;

 private:
  std::unique_ptr<Impl> impl_;
};

// Builds an engine from rule text (several lists may be joined by line breaks). Lines the engine
// cannot apply are dropped; building never fails.
std::shared_ptr<const Engine> build_engine(std::string_view rules);

// How much of a form load_engine checks before it answers. Whole: every byte and every record.
// OnUse: the header with its counts and checksums; each 4 KB block of the rest is checked
// against its checksum when first read, and each record against the bounds of what it points
// into when read, so the load reads almost nothing and a damaged form can never make the engine
// read outside it (the engine reports the damage, see Engine::damaged).
enum class FormCheck { Whole, OnUse };

// An engine that reads `form` where it lies (it must start at an 8-byte boundary and stay
// unchanged); `owner` keeps the bytes alive for as long as the engine lives. Only what the
// checks need is allocated. A form of another version, of a length other than it announces, with
// a wrong checksum or (FormCheck::Whole) with records pointing outside it is refused: null, with
// the reason in `why`.
std::shared_ptr<const Engine> load_engine(std::string_view form, std::shared_ptr<const void> owner,
                                          std::string* why = nullptr, FormCheck check = FormCheck::Whole);

}  // namespace ombrix::shield
