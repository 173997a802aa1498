// The page command gate: the only door from page script to the shell. It decides for every
// message whether its sender may give that command at all, and ties each accepted command from a
// built-in page to the exact document that sent it. Every refusal is silent.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "shell/event.h"

namespace ombrix::shell {

inline constexpr size_t kMaxPageMessage = platform::kMaxPageMessage;

enum class GateVerdict { Drop, Post, PostWithPage };

struct GateOutcome {
  GateVerdict verdict = GateVerdict::Drop;
  std::optional<UserEvent> event;  // for Post: the command; for PostWithPage: a PageCommand envelope
};

// `internal_path` is the sender's path on the local origin when the sender is a built-in page
// (is_internal_url), and nothing for every other address.
GateOutcome gate_message(std::string_view sender, std::optional<std::string_view> internal_path,
                         std::string_view text);

// True when a document token has the accepted shape: 36 bytes of hex digits and hyphens.
bool document_token_shape(std::string_view token);

// The 13 commands an ordinary web page may send (posted without a PageRef).
bool is_web_page_command(const UserEvent& e);
// For commands only named built-in pages may send: whether the page at `path` holds the command's
// right in the page table. True for every command that is not restricted.
bool page_may_send(const UserEvent& e, std::string_view path);

}  // namespace ombrix::shell
