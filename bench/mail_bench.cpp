// The mail's recurring costs: sealing and packing a letter, unpacking and opening it (100 B, 4 KiB,
// 64 KiB bodies), an inbox sync over 10,000 mailbox entries and 10,000 blocks (the mail page asks
// for its state every 8 s), saving a mailbox of 10,000 entries, and the host's inbox answer over such a mailbox. Run with
// --benchmark_repetitions to get medians.
#include <benchmark/benchmark.h>

#include <fstream>

#include <cstdlib>

#include "host/qoxmail_api.h"
#include "kit/temp_dir.h"
#include "qxmail/cid.h"
#include "qxmail/letter.h"
#include "qxmail/post.h"
#include "qxmail/store.h"

using namespace ombrix;
using namespace ombrix::qxmail;

namespace {

StoredId bench_id(uint8_t seed, const char* handle) {
  StoredId id;
  for (int i = 0; i < 32; ++i) id.secret.b[i] = uint8_t(seed * 7 + i);
  id.public_key = x25519_public(id.secret);
  id.handle = handle;
  return id;
}

// A store with `n` letters to itself, each as a block file and a mailbox entry.
struct BigStore {
  testkit::TempDataDir data;
  MailStore store;
  explicit BigStore(size_t n, bool in_data_folder = false) {
    store = std::move(*mail_open(in_data_folder ? mail_folder() : data.base() / "qoxmail"));
    Recipient self{RecipientKind::Handle, store.id.handle};
    for (size_t i = 0; i < n; ++i) {
      std::string body = "letter " + std::to_string(i);
      std::string packed = pack_letter(seal_letter(store.id, self, store.id.public_key, "", body));
      std::string cid = compute_cid(packed);
      std::ofstream(store.blocks / cid, std::ios::binary) << packed;
      store.mailbox.letters.push_back(InboxItem{cid, "@" + store.id.handle, "@" + store.id.handle, body,
                                                1767225600 + int64_t(i), true, "local", "0.25\u00a2 $QUSD", true, true});
    }
  }
};

}  // namespace

static void BM_SealPack(benchmark::State& state) {
  StoredId a = bench_id(1, "alice"), b = bench_id(2, "bob");
  std::string body(size_t(state.range(0)), 'x');
  for (auto _ : state) {
    std::string packed = pack_letter(seal_letter(a, {RecipientKind::Handle, "bob"}, b.public_key, "", body));
    benchmark::DoNotOptimize(packed);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SealPack)->Arg(100)->Arg(4096)->Arg(65536)->Unit(benchmark::kMicrosecond);

static void BM_UnpackOpen(benchmark::State& state) {
  StoredId a = bench_id(1, "alice"), b = bench_id(2, "bob");
  std::string packed =
      pack_letter(seal_letter(a, {RecipientKind::Handle, "bob"}, b.public_key, "", std::string(size_t(state.range(0)), 'x')));
  for (auto _ : state) {
    auto opened = open_letter(b, *unpack_letter(packed));
    benchmark::DoNotOptimize(opened);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnpackOpen)->Arg(100)->Arg(4096)->Arg(65536)->Unit(benchmark::kMicrosecond);

static void BM_SyncInbox(benchmark::State& state) {
  static BigStore* big = new BigStore(10000);
  for (auto _ : state) {
    auto items = mail_sync_inbox(big->store);
    benchmark::DoNotOptimize(items);
  }
}
BENCHMARK(BM_SyncInbox)->Unit(benchmark::kMillisecond);

static void BM_MailboxSave(benchmark::State& state) {
  static BigStore* big = new BigStore(10000);
  for (auto _ : state) {
    auto r = mailbox_save(big->store);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_MailboxSave)->Unit(benchmark::kMillisecond);

// The page's poll through the host: GET /qoxmail/api/inbox over a mailbox of 10,000 entries saved
// in the data folder, with the companion database closed (its status is part of the answer).
static void BM_InboxRoute(benchmark::State& state) {
  static BigStore* big = [] {
    setenv("OMBRIXDB_URL", "http://127.0.0.1:1", 1);
    auto* b = new BigStore(10000, true);
    (void)mailbox_save(b->store);
    return b;
  }();
  size_t bytes = 0;
  for (auto _ : state) {
    auto r = host::qoxmail_route("inbox", "GET", "");
    bytes = r.body.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["answer_bytes"] = double(bytes);
  (void)big;
}
BENCHMARK(BM_InboxRoute)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
