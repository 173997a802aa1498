// The two places a master key can live. Internal to the seal module.
#pragma once
#include <string>

#include "core/secret.h"

namespace ombrix::seal::detail {

using MasterKey = core::SecretBytes<32>;

enum class KeyState {
  Found,        // `key` holds the master key
  Absent,       // no key stored (only when asked not to create one)
  Locked,       // the keyring is locked: nothing may be created
  Unavailable,  // no keyring answered, or it offers no default collection to store into
  Failed,       // the store refused to read or write
};

// Secret Service (libsecret), every call bounded by a cancellable fired after about 2 s.
KeyState keyring_key(MasterKey& key, bool create);
// Whether a session bus is configured at all (no autolaunch of a new one).
bool session_bus_configured();

// The 0600 key file.
KeyState key_file_key(MasterKey& key, bool create);
std::string key_file(); 

}  // namespace ombrix::seal::detail
