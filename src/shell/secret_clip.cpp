#include "shell/secret_clip.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/digest.h"
#include "core/log.h"
#include "core/random.h"
#include "core/secret.h"
#include "core/text.h"
#include "platform/platform.h"

namespace ombrix::shell {

namespace {

using Print = std::array<uint8_t, 32>;
constexpr size_t kKept = 8;  // the latest secrets shown

struct Clip {
  std::vector<uint8_t> salt;
  std::vector<Print> known;      // newest last
  std::optional<Print> copied;   // the secret on the clipboard, while its time runs
  uint64_t timer = 0;
  uint64_t reads = 0;            // a read's answer counts only while no later read was asked
};
Clip& clip() {
  static Clip c;
  return c;
}

// The fingerprint of a text as copied: white space at its ends does not count.
Print print(std::string_view text) {
  Clip& c = clip();
  if (c.salt.empty()) c.salt = core::random_bytes(32);
  std::string_view t = core::trim_space(text);
  std::vector<uint8_t> bytes(c.salt);
  bytes.insert(bytes.end(), t.begin(), t.end());
  Print p = core::sha256(bytes);
  core::wipe(bytes);
  return p;
}

void note(std::string_view secret) {
  if (core::trim_space(secret).empty()) return;
  Clip& c = clip();
  Print p = print(secret);
  std::erase(c.known, p);
  c.known.push_back(p);
  if (c.known.size() > kKept) c.known.erase(c.known.begin());
}

void stop_wait() {
  Clip& c = clip();
  if (c.timer) platform::cancel(c.timer);
  c.timer = 0;
  c.copied.reset();
}

// Reads the clipboard and hands its fingerprint (none without text) to `then`, unless another
// read was asked for meanwhile.
template <class F>
void read_print(F then) {
  const uint64_t id = ++clip().reads;
  platform::read_clipboard([id, then](std::optional<std::string> text) {
    if (id != clip().reads) return;
    std::optional<Print> p;
    if (text) {
      p = print(*text);
      core::wipe(*text);
    }
    then(p);
  });
}

void time_is_up() {
  clip().timer = 0;
  read_print([](std::optional<Print> now) {
    Clip& c = clip();
    const bool same = now && c.copied && *now == *c.copied;
    c.copied.reset();
    if (!same) return;
    platform::clear_clipboard();
    core::log_line("clipboard: a copied secret was cleared");
  });
}

}  // namespace

void note_secrets(const nlohmann::json& v) {
  if (v.is_object()) {
    for (const char* k : kSecretKeys)
      if (auto it = v.find(k); it != v.end() && it->is_string()) note(it->get_ref<const std::string&>());
    for (const auto& [k, child] : v.items()) note_secrets(child);
  } else if (v.is_array()) {
    for (const auto& child : v) note_secrets(child);
  }
}

void secret_clip_changed() {
  if (clip().known.empty()) return;  // nothing shown that could have been copied
  read_print([](std::optional<Print> now) {
    Clip& c = clip();
    stop_wait();
    if (!now || std::find(c.known.begin(), c.known.end(), *now) == c.known.end()) return;
    c.copied = now;
    c.timer = platform::schedule(kSecretClipMs, time_is_up);
  });
}

void reset_secret_clip() {
  stop_wait();
  Clip& c = clip();
  c.known.clear();
  ++c.reads;
}

}  // namespace ombrix::shell
