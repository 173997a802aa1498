// shield-check and shield-cosmetic: the filter engine over list files.
#include <chrono>
#include <stdexcept>

#include "command.h"
#include "core/atomic_file.h"
#include "shield/engine.h"
#include "shield/shield.h"

namespace {
using namespace ombrix;
using nlohmann::json;

std::string read_lists(const std::vector<std::string>& files) {
  std::string text;
  for (auto& f : files) {
    // Each file may hold up to 1 GiB. The result has two layers: an error when the read fails, and
    // an empty value when there is no such file, each with its own message.
    auto r = core::read_file_bounded(f, uint64_t{1} << 30);
    if (!r) throw dev::UsageError(r.error());
    if (!*r) throw dev::UsageError("no such list file: " + f);
    text += **r;
    // Keeps the last rule of a file without a final newline from running into the first rule of
    // the next file.
    text += '\n';
  }
  return text;
}

json run_check(const std::vector<std::string>& args) {
  // A copy, because the flag is removed from it. "--form" is recognised only in first place;
  // anywhere else it is taken as a file name.
  std::vector<std::string> lists = args;
  const bool via_form = !lists.empty() && lists[0] == "--form";
  if (via_form) lists.erase(lists.begin());
  if (lists.empty()) throw dev::UsageError("give at least one list file");
  auto engine = shield::build_engine(read_lists(lists));
  if (via_form) {
    // The engine as a web process has it: read from the serialized form of the one built.
    auto form = std::make_shared<const std::string>(engine->encode());
    std::string why;
    // The bytes are passed together with their shared_ptr because `form` goes out of scope with
    // this block, while the engine is used further down.
    engine = shield::load_engine(*form, form, &why, shield::FormCheck::OnUse);
    if (!engine) throw std::runtime_error("the engine form was refused: " + why);
  }
  // The arguments are all list files, so an empty argument list is passed here and the cases come
  // from standard input.
  json cases = dev::json_arg({}, 0);
  if (!cases.is_array()) throw dev::UsageError("cases must be a JSON array");
  json out = json::array();
  for (auto& c : cases) {
    if (!c.is_object() || !c.contains("url") || !c["url"].is_string())
      throw dev::UsageError("each case needs a text \"url\"");
    std::string url = c["url"], page = c.value("page", ""), type = c.value("type", "other");
    std::string method = c.value("method", "");
    auto v = engine->check(url, page, shield::parse_request_type(type), method);
    json r;
    // No verdict at all is reported as "invalid". It has the same "block" and "rule" values as a
    // request that no rule matched, so only "verdict" tells the two apart.
    if (!v) {
      r = {{"block", false}, {"rule", nullptr}, {"verdict", "invalid"}};
    } else {
      r["block"] = v->blocked();
      r["rule"] = v->rule.empty() ? json(nullptr) : json(std::string(v->rule));
      r["verdict"] = v->outcome == shield::Verdict::Blocked ? "block"
                     : v->outcome == shield::Verdict::Allowed ? "exception" : "none";
      if (v->important) r["important"] = true;
    }
    out.push_back(std::move(r));
  }
  // With OnUse checking, damage can come to light during the lookups above, so the test has to
  // follow the loop. If it fires, the collected verdicts are dropped.
  if (engine->damaged()) throw std::runtime_error("the engine form was found damaged: " + engine->damage());
  return out;
}

json run_cosmetic(const std::vector<std::string>& args) {
  std::vector<std::string> a = args;
  bool all = false;
  if (!a.empty() && a[0] == "--all") {
    all = true;
    a.erase(a.begin());
  }
  // With "--all" every remaining argument is a list file and the core rules are put in front of
  // them. Without it the last argument is the page, and only the given lists are used.
  if (all) {
    if (a.empty()) throw dev::UsageError("give at least one list file");
    auto engine = shield::build_engine(std::string(shield::SHIELD_CORE_RULES) + "\n" + read_lists(a));
    return json{{"selectors", engine->all_selectors()}, {"base_css", shield::SHIELD_BASE_CSS}};
  }
  if (a.size() < 2) throw dev::UsageError("give list files and a page address");
  std::string page = a.back();
  a.pop_back();
  auto engine = shield::build_engine(read_lists(a));
  auto r = engine->cosmetic_resources(page);
  // the page script as the shell would run it, from a Shield holding this engine
  auto s = shield::shield_create({});
  // Replaces whatever engine the new Shield came with, so the script is made from the same rules
  // as the selectors reported beside it.
  s->engine = engine;
  return json{{"hide", r.hide_selectors},
              {"exceptions", r.exceptions},
              {"generichide", r.generichide},
              {"script", shield::shield_cosmetic_script(*s, page)}};
}

json run_stats(const std::vector<std::string>& args) {
  if (args.empty()) throw dev::UsageError("give at least one list file");
  std::string text = read_lists(args);
  // The clock starts after the files are read and stops before the counts are taken, so build_ms
  // covers the engine build alone.
  auto t0 = std::chrono::steady_clock::now();
  auto engine = shield::build_engine(text);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  auto s = engine->stats();
  return json{{"build_ms", ms},           {"network", s.network},
              {"exceptions", s.exceptions}, {"important", s.important},
              {"badfiltered", s.badfiltered}, {"dropped", s.dropped},
              {"cosmetic", s.cosmetic},     {"cosmetic_skipped", s.cosmetic_skipped},
              {"generic_bucket", s.generic_bucket}};
}

dev::Register check_cmd("shield-check",
                        "[--form] LIST... < [{page,url,type}]: the engine's verdict per case (--form: read from the "
                        "engine's serialized form)",
                        run_check);
dev::Register cosmetic_cmd("shield-cosmetic", "[--all] LIST... [PAGE]: hide selectors and page script for a page (every selector with --all)",
                           run_cosmetic);
dev::Register stats_cmd("shield-stats", "LIST...: rule counts and build time", run_stats);
}  // namespace
