// The headless backend's stand-in for the Shield inside the page view's web process.
#include <memory>

#include "platform/headless/headless.h"
#include "shield/handover.h"

namespace ombrix::platform {

namespace headless {
namespace {

struct WebProcess {
  ShieldRecord rec;
  std::unique_ptr<shield::ShieldAgent> agent = std::make_unique<shield::ShieldAgent>();
  std::function<void(const std::string&)> blocked;
  std::function<std::string()> ask;
};

WebProcess& wp() {
  static WebProcess w;
  return w;
}

// Applies one hand-over; a refused form is asked for once more, as the web-process extension does.
void take(std::string bytes, bool may_ask = true) {
  auto h = shield::decode_handover(bytes);
  if (!h) return;
  std::string why;
  if (wp().agent->apply(*h, &why)) return;
  ++wp().rec.refused;
  if (may_ask && wp().ask) take(wp().ask(), false);
}

// "Content-Type: text/plain\r\n..." into header pairs.
std::vector<Header> block_headers() {
  std::vector<Header> out;
  std::string_view text = shield::BlockAnswer{}.headers;
  while (!text.empty()) {
    size_t end = text.find("\r\n");
    std::string_view line = text.substr(0, end);
    size_t colon = line.find(": ");
    out.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 2)));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 2);
  }
  return out;
}

}  // namespace

ShieldRecord& shield_record() { return wp().rec; }

std::optional<SchemeResponse> page_request(const std::string& url, const std::string& dest) {
  const std::string page = record().views[static_cast<int>(ViewId::Page)].url;
  const bool blocked = wp().agent->check(url, page, dest);
  // A form found damaged by the check is asked for once more, as the web-process extension does.
  if (!wp().agent->refusal().empty()) {
    ++wp().rec.refused;
    if (wp().ask) take(wp().ask(), false);
  }
  if (!blocked) return std::nullopt;
  if (wp().blocked) wp().blocked(url);
  shield::BlockAnswer a;
  SchemeResponse r;
  r.status = static_cast<uint16_t>(a.status);
  r.headers = block_headers();
  return r;
}

void restart_page_process() {
  wp().agent = std::make_unique<shield::ShieldAgent>();
  if (!wp().rec.for_new.empty()) take(wp().rec.for_new.back());
}

void shield_reset() { wp() = WebProcess{}; }

}  // namespace headless

void set_shield_state(std::string for_new, std::optional<std::string> for_running) {
  auto& w = headless::wp();
  w.rec.for_new.push_back(std::move(for_new));
  if (for_running) {
    w.rec.for_running.push_back(*for_running);
    headless::take(*for_running);
  }
}

void set_shield_blocked_handler(std::function<void(const std::string&)> handler) {
  headless::wp().blocked = std::move(handler);
}

void set_shield_ask_handler(std::function<std::string()> handler) { headless::wp().ask = std::move(handler); }

// No documents run here, so none reports an error.
void set_page_error_handler(PageErrorHandler) {}

}  // namespace ombrix::platform
