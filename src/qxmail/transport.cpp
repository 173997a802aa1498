/*
 * Moves content-addressed blobs between the block folder, the `ipfs` tool, the mail relay and the
 * gateways. Publishing puts the block on disk first, then tries the tool, then the relay, and
 * reports which of them took it. Fetching goes from the folder to the relay to the gateways and
 * stops at the first body that hashes to the requested id, so a wrong body counts as a miss and
 * the next source is tried. Nothing is kept in memory between calls; the relay setting is read
 * from the environment each time.
 */
#include "qxmail/transport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/atomic_file.h"
#include "core/clock.h"
#include "core/endpoints.h"
#include "core/http.h"
#include "core/text.h"
#include "qxmail/cid.h"

extern char** environ;

namespace ombrix::qxmail {

namespace {

// Endpoint keys, not addresses: core::endpoint turns each into a base, and an empty answer skips
// that gateway. They are tried in this order.
const char* const kGateways[] = {"ipfs.gateway.1", "ipfs.gateway.2", "ipfs.gateway.3"};

std::optional<std::string> http_call(const std::string& method, const std::string& url, const std::string& body) {
  // Both timeout fields state the same limit, 8 seconds and 8000 ms, so they have to change
  // together.
  core::HttpClient client(core::HttpOptions{.timeout_secs = 8, .user_agent = "",
                                            .timeout_ms = kRelayTimeoutMs,
                                            .max_body_bytes = kMaxRelayBody});
  core::Headers headers;
  if (method == "POST") headers.emplace_back("Content-Type", "application/json");
  auto r = client.request(method, url, headers, body);
  // A transport error and a status outside 200-299 look the same to callers, who just move on to
  // their next choice.
  if (!r || r->status < 200 || r->status > 299) return std::nullopt;
  return std::move(r->body);
}

// `ipfs add` of the block file; the printed id when the tool ends in time with exit code 0.
std::optional<std::string> ipfs_add(const std::filesystem::path& file) {
  int out[2];
  // Close-on-exec shuts both pipe ends in the tool; only the copy made on its descriptor 1 below
  // survives, because dup2 clears the flag.
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::string path = file.string();
  // The arguments go to the tool without a shell, so spaces or quotes in the path need no
  // escaping.
  const char* argv[] = {"ipfs", "add", "-Q", "--cid-version=1", "--raw-leaves", "--pin=true", path.c_str(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "ipfs", &fa, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return std::nullopt;
  }
  ::fcntl(out[0], F_SETFL, O_NONBLOCK);
  std::string text;
  auto drain = [&] {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0 && text.size() < 4096) text.append(buf, size_t(n));
  };
  auto start = std::chrono::steady_clock::now();
  int status = 0;
  bool ended = false;
  // Polls every 40 ms until the tool ends or kIpfsToolLimitMs has passed. The pipe is emptied on
  // each turn, as a tool blocked on a full pipe would never exit.
  while (true) {
    drain();
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) {
      ended = true;
      break;
    }
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(kIpfsToolLimitMs)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ::close(out[0]);
    return std::nullopt;
  }
  // The tool may have printed its id between the last drain and its exit; those bytes are still in
  // the pipe.
  drain();
  ::close(out[0]);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !core::valid_utf8(text)) return std::nullopt;
  std::string_view id = core::trim_space(text);
  if (!looks_like_cid(id)) return std::nullopt;
  return std::string(id);
}

}  // namespace

std::string_view pin_text(Pin p) {
  switch (p) {
    case Pin::Local: return "local";
    case Pin::Ipfs: return "ipfs";
    case Pin::Relay: return "relay";
  }
  // Reached only by a value outside the three enumerators.
  return "local";
}

// Callers append paths that begin with "/", such as "/pin", which is why the base must not end in
// one.
std::optional<std::string> relay_base() {
  const char* v = std::getenv("OMBRIX_MAIL_RELAY");
  if (!v || !core::valid_utf8(v)) return std::nullopt;
  std::string_view t = core::trim_space(v);
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::optional<std::string> relay_get(const std::string& url) { return http_call("GET", url, {}); }

std::optional<std::string> relay_post_json(const std::string& url, const core::json& body) {
  return http_call("POST", url, core::dump_compact(body));
}

MailResult<std::string> fetch_blob(const std::filesystem::path& blocks, std::string_view raw_id) {
  std::string id(core::trim_space(raw_id));
  // The id becomes a file name and part of a URL below, so its shape is checked before either use.
  if (!looks_like_cid(id)) return fail(MailErrorKind::BadCid);
  auto file = blocks / id;
  // A cached block is hashed again before use; one that no longer matches its name is passed over
  // and the other sources are asked.
  if (auto local = core::read_user_file(file, "limit.file.cache"); local && *local && compute_cid(**local) == id) return std::move(**local);

  std::optional<std::string> body;
  if (auto base = relay_base()) {
    body = relay_get(*base + "/ipfs/" + id);
    if (body && compute_cid(*body) != id) body.reset();
  }
  // A body already accepted from the relay ends this loop before its first turn.
  for (size_t g = 0; !body && g < std::size(kGateways); ++g) {
    std::string gw = core::endpoint(kGateways[g]);
    if (gw.empty()) continue;
    body = relay_get(gw + "/ipfs/" + id);
    if (body && compute_cid(*body) != id) body.reset();
  }
  if (!body) return fail(MailErrorKind::Missing);
  (void)core::write_atomic(file, *body, 0600);
  // A failed cache write does not fail the fetch, since the body has already matched its id.
  return std::move(*body);
}

MailResult<Published> publish_blob(const std::filesystem::path& blocks, std::string_view bytes) {
  std::string id = compute_cid(bytes);
  auto file = blocks / id;
  std::error_code ec;
  // The tool reads the block from this file, so it has to exist before ipfs_add runs. Failing to
  // write it is the only error publishing reports.
  if (!std::filesystem::exists(file, ec) && !core::write_atomic(file, bytes, 0600)) return fail(MailErrorKind::Io);
  // Counts as pinned only if the tool arrives at the same id; otherwise the relay gets its turn.
  if (auto printed = ipfs_add(file); printed && *printed == id) return Published{id, Pin::Ipfs};
  if (auto base = relay_base()) {
    // JSON strings hold text, so the raw bytes travel as base64.
    core::json pin{{"bytes", core::base64(bytes)}, {"cid", id}};
    if (relay_post_json(*base + "/pin", pin)) return Published{id, Pin::Relay};
  }
  return Published{id, Pin::Local};
}

std::vector<std::string> list_block_cids(const std::filesystem::path& blocks) {
  std::vector<std::string> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(blocks, ec), end;
  // The error_code forms do not throw: a missing folder gives an empty list, and an error midway
  // ends it with the ids found so far. Files with other names are left out.
  for (; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (looks_like_cid(name)) out.push_back(std::move(name));
  }
  return out;
}

std::optional<std::vector<std::string>> inbox_listing_ids(std::string_view body) {
  auto v = core::parse_lenient(body);
  if (!v || !v->is_object()) return std::nullopt;
  auto it = v->find("cids");
  // An empty "cids" array is still a listing and gives an empty vector, which callers can tell
  // from nothing.
  if (it == v->end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : *it)
    if (e.is_string() && looks_like_cid(e.get_ref<const std::string&>())) out.push_back(e.get<std::string>());
  return out;
}

}  // namespace ombrix::qxmail
