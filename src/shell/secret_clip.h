// A copied secret does not stay on the clipboard: once the browser has shown a recovery phrase or
// a key, a copy of that text is taken off the clipboard kSecretClipMs after it was copied, when
// the clipboard still holds that very text (whatever was copied since stays). Only salted
// fingerprints of the secrets are kept. UI thread.
#pragma once
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ombrix::shell {

inline constexpr uint64_t kSecretClipMs = 60'000;

// The members of a wallet view that hold a secret.
inline constexpr const char* kSecretKeys[] = {"seed", "hex_key", "mnemonic", "private_key", "secret"};

// Notes every secret a page is handed in `v` (the texts under kSecretKeys, at any depth).
void note_secrets(const nlohmann::json& v);
// The clipboard took new content from this process (the platform's clipboard_changed).
void secret_clip_changed();
// Forgets every secret and stops the wait (the loop's start).
void reset_secret_clip();

}  // namespace ombrix::shell
