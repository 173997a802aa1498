// The Secret Service backend (libsecret). A locked keyring and a missing item look alike to a
// plain lookup (both give NULL without an error), so the item search and the default collection's
// locked flag are consulted before anything is concluded; a new key is stored only into an
// unlocked default collection that has no such item. Every call carries one cancellable that is
// fired after about 2 s, because a service that owns the bus name but never answers would
// otherwise block forever. Nothing here may prompt: no unlock, no collection creation.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include <libsecret/secret.h>
#include <sys/stat.h>

#include "core/random.h"
#include "seal/backend.h"

namespace ombrix::seal::detail {

namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {
      "app.ombrix.Seal",
      SECRET_SCHEMA_NONE,
      {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}
constexpr const char* kPurpose = "master-key";
constexpr const char* kLabel = "OMBRIX seal key";

// A GCancellable that a helper thread cancels when the time runs out.
class Bounded {
 public:
  explicit Bounded(std::chrono::milliseconds limit) : c_(g_cancellable_new()) {
    t_ = std::thread([this, limit] {
      std::unique_lock lk(m_);
      if (!cv_.wait_for(lk, limit, [this] { return done_; })) g_cancellable_cancel(c_);
    });
  }
  ~Bounded() {
    {
      std::lock_guard lk(m_);
      done_ = true;
    }
    cv_.notify_all();
    t_.join();
    g_object_unref(c_);
  }
  GCancellable* get() const { return c_; }

 private:
  GCancellable* c_;
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread t_;
};

struct ErrorGuard {
  GError* e = nullptr;
  ~ErrorGuard() { if (e) g_error_free(e); }
  bool cancelled_or_transport() const {
    return e && (g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CANCELLED) || e->domain == G_DBUS_ERROR ||
                 e->domain == G_IO_ERROR);
  }
};

// Copies the secret out of a value; false unless it is exactly 32 bytes.
bool take_value(SecretValue* v, MasterKey& key) {
  gsize n = 0;
  const gchar* p = secret_value_get(v, &n);
  bool ok = p && n == 32;
  if (ok) std::memcpy(key.data(), p, 32);
  secret_value_unref(v);
  return ok;
}

enum class Found { Key, None, Locked, Bad, Error };

Found find_item(MasterKey& key, GCancellable* cancel) {
  GError* e = nullptr;
  GList* items = secret_password_search_sync(
      schema(), static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), cancel, &e,
      "purpose", kPurpose, nullptr);
  if (e) {
    g_error_free(e);
    return Found::Error;
  }
  Found out = items ? Found::Bad : Found::None;
  for (GList* i = items; i; i = i->next) {
    if (!SECRET_IS_ITEM(i->data)) continue;
    SecretItem* item = SECRET_ITEM(i->data);
    if (secret_item_get_locked(item)) {
      out = Found::Locked;
      break;
    }
    if (out == Found::Key) continue;
    if (SecretValue* v = secret_item_get_secret(item); v && take_value(v, key)) out = Found::Key;
  }
  g_list_free_full(items, g_object_unref);
  return out;
}

}  // namespace

bool session_bus_configured() {
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return true;
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r) {
    struct stat st {};
    std::string bus = std::string(r) + "/bus";
    return ::stat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
  }
  return false;
}

KeyState keyring_key(MasterKey& key, bool create) {
  if (!session_bus_configured()) return KeyState::Unavailable;
  Bounded bound(std::chrono::milliseconds(2000));

  ErrorGuard err;
  SecretService* svc = secret_service_get_sync(SECRET_SERVICE_NONE, bound.get(), &err.e);
  if (!svc) return KeyState::Unavailable;
  struct Unref {
    gpointer p;
    ~Unref() { if (p) g_object_unref(p); }
  } svc_ref{svc};

  // Our item, wherever it is: a locked one must never be shadowed by a new key. Secrets are
  // loaded only from unlocked items (a plain lookup would ask the keyring to prompt).
  switch (find_item(key, bound.get())) {
    case Found::Key: return KeyState::Found;
    case Found::Locked: return KeyState::Locked;
    case Found::Bad: return KeyState::Failed;
    case Found::Error: return KeyState::Unavailable;
    case Found::None: break;
  }

  // No item. Creating one needs an unlocked default collection (creating a collection prompts).
  SecretCollection* col =
      secret_collection_for_alias_sync(svc, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, bound.get(), &err.e);
  if (err.e) {
    if (col) g_object_unref(col);
    return KeyState::Unavailable;
  }
  if (!col) return create ? KeyState::Unavailable : KeyState::Absent;
  bool col_locked = secret_collection_get_locked(col);
  g_object_unref(col);
  if (col_locked) return KeyState::Locked;
  if (!create) return KeyState::Absent;

  MasterKey fresh;
  core::random_fill(std::span<uint8_t>(fresh.data(), 32));
  SecretValue* nv = secret_value_new(reinterpret_cast<const gchar*>(fresh.data()), 32, "application/octet-stream");
  gboolean stored = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, kLabel, nv, bound.get(),
                                                      &err.e, "purpose", kPurpose, nullptr);
  secret_value_unref(nv);
  if (!stored) return err.cancelled_or_transport() ? KeyState::Unavailable : KeyState::Failed;
  // Read back what the keyring now holds: that, not our draw, is the key.
  return find_item(key, bound.get()) == Found::Key ? KeyState::Found : KeyState::Failed;
}

}  // namespace ombrix::seal::detail
