// Secret bytes that are wiped when they go out of scope.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ombrix::core {

// Overwrites memory so that the compiler cannot drop the write.
void wipe(void* p, size_t n);
inline void wipe(std::string& s) { wipe(s.data(), s.size()); s.clear(); }
inline void wipe(std::vector<uint8_t>& v) { wipe(v.data(), v.size()); v.clear(); }

// Constant-time equality of two byte ranges of the same length (false when the lengths differ).
bool ct_equal(const void* a, size_t an, const void* b, size_t bn);

template <size_t N>
struct SecretBytes {
  uint8_t b[N] = {};
  SecretBytes() = default;
  SecretBytes(const SecretBytes& o) { for (size_t i = 0; i < N; ++i) b[i] = o.b[i]; }
  SecretBytes& operator=(const SecretBytes& o) { for (size_t i = 0; i < N; ++i) b[i] = o.b[i]; return *this; }
  ~SecretBytes() { wipe(b, N); }
  uint8_t* data() { return b; }
  const uint8_t* data() const { return b; }
  static constexpr size_t size() { return N; }
};

// A string that wipes itself (seed words, passcodes in transit).
struct SecretString {
  std::string s;
  SecretString() = default;
  explicit SecretString(std::string v) : s(std::move(v)) {}
  SecretString(const SecretString&) = delete;
  SecretString& operator=(const SecretString&) = delete;
  SecretString(SecretString&& o) noexcept : s(std::move(o.s)) { o.s.clear(); }
  ~SecretString() { wipe(s); }
};

}  // namespace ombrix::core
