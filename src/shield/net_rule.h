// Network rules as the parser produces them (internal to the engine).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shield/host.h"

namespace ombrix::shield::detail {

// Request type bits.
enum TypeBit : uint16_t {
  T_OTHER = 1 << 0,
  T_SCRIPT = 1 << 1,
  T_IMAGE = 1 << 2,
  T_STYLESHEET = 1 << 3,
  T_OBJECT = 1 << 4,
  T_XHR = 1 << 5,
  T_SUBFRAME = 1 << 6,
  T_PING = 1 << 7,
  T_WEBSOCKET = 1 << 8,
  T_FONT = 1 << 9,
  T_MEDIA = 1 << 10,
  T_DOCUMENT = 1 << 11,
  T_POPUP = 1 << 12,  // never a request the engine sees; rules for it only are dropped
  T_WEBRTC = 1 << 13,
};
constexpr uint16_t T_REQUESTS = T_OTHER | T_SCRIPT | T_IMAGE | T_STYLESHEET | T_OBJECT | T_XHR | T_SUBFRAME |
                                T_PING | T_WEBSOCKET | T_FONT | T_MEDIA;
constexpr uint16_t T_DEFAULT = T_REQUESTS | T_DOCUMENT;

enum RuleFlag : uint32_t {
  F_EXCEPTION = 1u << 0,
  F_IMPORTANT = 1u << 1,
  F_ANCHOR_LEFT = 1u << 2,   // "|" at the start
  F_ANCHOR_HOST = 1u << 3,   // "||"
  F_ANCHOR_RIGHT = 1u << 4,  // "|" at the end
  F_MATCH_CASE = 1u << 5,
  F_REGEX = 1u << 6,
  F_1P = 1u << 7,            // may match first-party requests
  F_3P = 1u << 8,            // may match third-party requests
  F_STRICT_1P = 1u << 9,
  F_STRICT_3P = 1u << 10,
  F_DOC = 1u << 11,           // exception for whole pages ($document)
  F_GENERICHIDE = 1u << 12,
  F_ELEMHIDE = 1u << 13,
  F_SPECIFICHIDE = 1u << 14,
  F_BADFILTER = 1u << 15,
  F_HOST_KEY = 1u << 16,      // pattern begins with a whole host name followed by "^" or "/"
  F_PREFIX_FIXED = 1u << 17,  // no "*" before the index token
};

// Methods.
enum MethodBit : uint8_t { M_GET = 1, M_POST = 2, M_PUT = 4, M_DELETE = 8, M_HEAD = 16, M_OPTIONS = 32, M_PATCH = 64, M_CONNECT = 128 };
uint8_t method_bit(std::string_view lower_name);


struct ParsedNet {
  std::string pattern;  // without anchors; lower case unless match-case; "" matches everything
  uint32_t flags = 0;
  uint16_t types = 0;
  uint8_t methods_pos = 0, methods_neg = 0;
  size_t host_len = 0;  // with F_HOST_KEY: length of the host part at the start of `pattern`
  DomainSpec from, to, denyallow;
  std::string badfilter_key;  // the normalised form a $badfilter rule names
};

enum class LineKind { Network, Cosmetic, Comment, Dropped };

// Parses one trimmed, non-comment network line. Dropped: unknown option, option that rewrites
// instead of blocking, bad regular expression syntax for this engine, etc. `why` says which.
LineKind parse_network(std::string_view line, ParsedNet& out, std::string_view& why);

// The normalised key of a rule text, as $badfilter compares them.
std::string normalised_key(const ParsedNet& p);

}  // namespace ombrix::shield::detail
