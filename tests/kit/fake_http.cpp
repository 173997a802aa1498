#include "kit/fake_http.h"

#include <brotli/encode.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>
#include <random>
#include <thread>

#include "core/text.h"

namespace ombrix::testkit {

namespace {

// The connection number of the request being served on this thread.
thread_local uint64_t t_connection = 0;

// One thread per accepted connection, so keep-alive connections never starve each other; every
// enqueue is one accepted connection, which is how connections are counted.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  ThreadPerConnection(std::atomic<uint64_t>& accepted, std::atomic<int64_t>& open)
      : accepted_(accepted), open_(open) {}
  void enqueue(std::function<void()> fn) override {
    uint64_t id = ++accepted_;
    ++open_;
    std::lock_guard lk(mu_);
    threads_.emplace_back([this, id, fn = std::move(fn)] {
      t_connection = id;
      fn();  // returns when the connection is closed
      --open_;
    });
  }
  void shutdown() override {
    std::vector<std::thread> ts;
    {
      std::lock_guard lk(mu_);
      ts.swap(threads_);
    }
    for (auto& t : ts) t.join();
  }

 private:
  std::atomic<uint64_t>& accepted_;
  std::atomic<int64_t>& open_;
  std::mutex mu_;
  std::vector<std::thread> threads_;
};

// Headers httplib adds to every request it serves; they never came from the client.
bool synthetic_header(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

}  // namespace

std::string FakeRequest::header(std::string_view name) const {
  std::string n = core::ascii_lower(std::string(name));
  for (const auto& [k, v] : headers)
    if (k == n) return v;
  return {};
}

struct FakeHttp::Impl {
  std::unique_ptr<httplib::Server> owned;
  httplib::Server& server;
  bool tls = false;
  std::thread listener;
  int port = 0;
  std::atomic<uint64_t> accepted{0};
  std::atomic<int64_t> open{0};

  explicit Impl(std::unique_ptr<httplib::Server> s, bool tls) : owned(std::move(s)), server(*owned), tls(tls) {}
  void start();

  mutable std::mutex mu;  // guards everything below
  std::condition_variable wake;
  bool stopping = false;
  std::map<std::pair<std::string, std::string>, FakeHandler> scripts;
  FakeHandler fallback;
  std::vector<FakeRequest> journal;

  // Waits `d` or until stop; false when stopping.
  bool pause(std::chrono::milliseconds d) {
    std::unique_lock lk(mu);
    return !wake.wait_for(lk, d, [&] { return stopping; });
  }

  void serve(const httplib::Request& req, httplib::Response& res) {
    {
      // Stopped: a client that keeps its connection in use (a poller that outlives the test) is
      // told to close it, so the connection's thread ends and stop() does not wait on it.
      std::lock_guard lk(mu);
      if (stopping) {
        res.status = 503;
        res.set_header("Connection", "close");
        return;
      }
    }
    FakeRequest r;
    r.method = req.method;
    r.path = req.path;
    r.target = req.target;
    if (auto q = req.target.find('?'); q != std::string::npos) r.query = req.target.substr(q + 1);
    for (const auto& [k, v] : req.headers)
      if (!synthetic_header(k)) r.headers.emplace_back(core::ascii_lower(k), v);
    r.body = req.body;
    r.remote_port = req.remote_port;
    r.connection = t_connection;

    FakeHandler h;
    {
      std::lock_guard lk(mu);
      journal.push_back(r);
      // HEAD is answered like GET unless scripted on its own.
      auto it = scripts.find({r.method, r.path});
      if (it == scripts.end() && r.method == "HEAD") it = scripts.find({"GET", r.path});
      if (it != scripts.end()) h = it->second;
      else h = fallback;
    }
    FakeResponse a = h ? h(r) : FakeResponse{.status = 404, .headers = {}, .body = "no script"};

    if (a.head_delay.count() > 0 && !pause(a.head_delay)) {
      res.status = 503;
      return;
    }
    res.status = a.status;
    std::string ctype = "application/json";
    for (const auto& [k, v] : a.headers) {
      std::string n = core::ascii_lower(k);
      if (n == "content-type") ctype = v;
      else if (n != "content-length") res.set_header(k, v);
    }
    if (a.body.empty()) {
      if (!ctype.empty()) res.set_header("Content-Type", ctype);
      return;
    }
    // A provider with a known length: the server neither compresses nor chunks it, so the bytes
    // on the wire are exactly the scripted ones.
    auto body = std::make_shared<std::string>(std::move(a.body));
    size_t stall_at = std::min(a.stall_after, body->size());
    auto stall = a.stall;
    bool cut = a.cut;
    auto stalled = std::make_shared<bool>(false);
    res.set_content_provider(
        body->size(), ctype,
        [this, body, stall_at, stall, cut, stalled](size_t offset, size_t length, httplib::DataSink& sink) {
          if (offset < stall_at) {
            size_t n = std::min(length, stall_at - offset);
            return sink.write(body->data() + offset, n);
          }
          if (!*stalled && stall_at < body->size()) {
            *stalled = true;
            if (!pause(stall) || cut) return false;
          }
          return sink.write(body->data() + offset, std::min(length, body->size() - offset));
        });
  }
};

FakeHttp::FakeHttp() : impl_(std::make_unique<Impl>(std::make_unique<httplib::Server>(), false)) {
  impl_->start();
}

FakeHttp::FakeHttp(const FakeTls& tls)
    : impl_(std::make_unique<Impl>(
          std::make_unique<httplib::SSLServer>(tls.cert_file.c_str(), tls.key_file.c_str()), true)) {
  if (!impl_->server.is_valid()) throw std::runtime_error("fake http: bad certificate or key");
  impl_->start();
}

void FakeHttp::Impl::start() {
  auto* im = this;
  im->server.new_task_queue = [im] { return new ThreadPerConnection(im->accepted, im->open); };
  im->server.set_tcp_nodelay(true);  // head and body go out in separate writes
  im->server.set_keep_alive_max_count(100000);
  im->server.set_keep_alive_timeout(120);
  im->server.set_payload_max_length(64 << 20);
  auto handler = [im](const httplib::Request& req, httplib::Response& res) { im->serve(req, res); };
  im->server.Get(".*", handler);
  im->server.Post(".*", handler);
  im->server.Put(".*", handler);
  im->server.Patch(".*", handler);
  im->server.Delete(".*", handler);
  im->server.Options(".*", handler);
  im->port = im->server.bind_to_any_port("127.0.0.1");
  if (im->port <= 0) throw std::runtime_error("fake http: cannot bind 127.0.0.1");
  im->listener = std::thread([im] { im->server.listen_after_bind(); });
  // The socket already accepts connections (they queue in the backlog); wait only until the
  // accept loop runs so that stop() right away is never lost.
  while (!im->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeHttp::~FakeHttp() { stop(); }

void FakeHttp::stop() {
  if (!impl_->listener.joinable()) return;
  {
    std::lock_guard lk(impl_->mu);
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  impl_->server.stop();
  impl_->listener.join();
}

std::string FakeHttp::url() const {
  return (impl_->tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(impl_->port);
}
uint16_t FakeHttp::port() const { return static_cast<uint16_t>(impl_->port); }

void FakeHttp::on(const std::string& method, const std::string& path, FakeResponse answer) {
  on(method, path, FakeHandler([answer = std::move(answer)](const FakeRequest&) { return answer; }));
}

void FakeHttp::on(const std::string& method, const std::string& path, FakeHandler handler) {
  std::lock_guard lk(impl_->mu);
  impl_->scripts[{method, path}] = std::move(handler);
}

void FakeHttp::keep_alive_timeout(std::chrono::seconds limit) { impl_->server.set_keep_alive_timeout(limit.count()); }

void FakeHttp::fallback(FakeHandler handler) {
  std::lock_guard lk(impl_->mu);
  impl_->fallback = std::move(handler);
}

std::vector<FakeRequest> FakeHttp::journal() const {
  std::lock_guard lk(impl_->mu);
  return impl_->journal;
}

size_t FakeHttp::count(const std::string& method, const std::string& path) const {
  std::lock_guard lk(impl_->mu);
  return std::count_if(impl_->journal.begin(), impl_->journal.end(),
                       [&](const FakeRequest& r) { return r.method == method && r.path == path; });
}

std::optional<FakeRequest> FakeHttp::last(const std::string& method, const std::string& path) const {
  std::lock_guard lk(impl_->mu);
  for (auto it = impl_->journal.rbegin(); it != impl_->journal.rend(); ++it)
    if (it->method == method && it->path == path) return *it;
  return std::nullopt;
}

size_t FakeHttp::connections() const { return impl_->accepted.load(); }
size_t FakeHttp::open_connections() const { return static_cast<size_t>(std::max<int64_t>(impl_->open.load(), 0)); }

bool FakeHttp::wait_open_connections(size_t n, std::chrono::milliseconds limit) const {
  auto end = std::chrono::steady_clock::now() + limit;
  while (open_connections() != n) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void FakeHttp::clear_journal() {
  std::lock_guard lk(impl_->mu);
  impl_->journal.clear();
}

std::string gzip(std::string_view data) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("gzip: deflateInit2");
  std::string out(deflateBound(&zs, data.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("gzip: deflate");
  return out;
}

std::string brotli(std::string_view data) {
  size_t n = BrotliEncoderMaxCompressedSize(data.size());
  std::string out(n ? n : 16, '\0');
  n = out.size();
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &n,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("brotli: compress");
  out.resize(n);
  return out;
}

FakeTls make_test_certificate(const std::filesystem::path& dir) {
  auto fail = [](const char* what) -> FakeTls { throw std::runtime_error(std::string("test certificate: ") + what); };
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  if (!key || !cert) return fail("out of memory");
  X509* x = cert.get();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), static_cast<long>(std::random_device{}() & 0x7fffffff) + 1);
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 7L * 24 * 3600);
  X509_set_pubkey(x, key.get());
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("ombrix test"),
                             -1, -1, 0);
  X509_set_issuer_name(x, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
  for (auto [nid, value] : {std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                            std::pair{NID_key_usage, "critical,digitalSignature,keyCertSign"},
                            std::pair{NID_ext_key_usage, "serverAuth"},
                            std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) return fail("extension");
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
  }
  if (!X509_sign(x, key.get(), EVP_sha256())) return fail("sign");

  std::filesystem::create_directories(dir);
  char hashed[16];
  std::snprintf(hashed, sizeof hashed, "%08lx.0", X509_subject_name_hash(x));
  FakeTls out{dir / "cert.pem", dir / "key.pem"};
  for (const auto& path : {out.cert_file, dir / hashed}) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return fail("cannot write");
    bool ok = PEM_write_X509(f, x) == 1;
    std::fclose(f);
    if (!ok) return fail("cannot write");
  }
  FILE* f = std::fopen(out.key_file.c_str(), "w");
  if (!f) return fail("cannot write");
  bool ok = PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(f);
  if (!ok) return fail("cannot write");
  return out;
}

}  // namespace ombrix::testkit
