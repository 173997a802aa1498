#include "kit/fake_http.h"

#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace ombrix::testkit {

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The connection number of the request being served on this thread.
thread_local uint64_t t_connection = 0;

// One thread per accepted connection, so keep-alive connections never starve each other; every
// enqueue is one accepted connection, which is how connections are counted.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  explicit ThreadPerConnection(std::atomic<uint64_t>& accepted) : accepted_(accepted) {}
  void enqueue(std::function<void()> fn) override {
    uint64_t id = ++accepted_;
    std::lock_guard lk(mu_);
    threads_.emplace_back([id, fn = std::move(fn)] {
      t_connection = id;
      fn();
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
  std::mutex mu_;
  std::vector<std::thread> threads_;
};

// Headers httplib adds to every request it serves; they never came from the client.
bool synthetic_header(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

}  // namespace

std::string FakeRequest::header(std::string_view name) const {
  std::string n = lower(std::string(name));
  for (const auto& [k, v] : headers)
    if (k == n) return v;
  return {};
}

struct FakeHttp::Impl {
  httplib::Server server;
  std::thread listener;
  int port = 0;
  std::atomic<uint64_t> accepted{0};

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
    FakeRequest r;
    r.method = req.method;
    r.path = req.path;
    r.target = req.target;
    if (auto q = req.target.find('?'); q != std::string::npos) r.query = req.target.substr(q + 1);
    for (const auto& [k, v] : req.headers)
      if (!synthetic_header(k)) r.headers.emplace_back(lower(k), v);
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
      std::string n = lower(k);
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

FakeHttp::FakeHttp() : impl_(std::make_unique<Impl>()) {
  auto* im = impl_.get();
  im->server.new_task_queue = [im] { return new ThreadPerConnection(im->accepted); };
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

std::string FakeHttp::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
uint16_t FakeHttp::port() const { return static_cast<uint16_t>(impl_->port); }

void FakeHttp::on(const std::string& method, const std::string& path, FakeResponse answer) {
  on(method, path, FakeHandler([answer = std::move(answer)](const FakeRequest&) { return answer; }));
}

void FakeHttp::on(const std::string& method, const std::string& path, FakeHandler handler) {
  std::lock_guard lk(impl_->mu);
  impl_->scripts[{method, path}] = std::move(handler);
}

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

size_t FakeHttp::connections() const { return impl_->accepted.load(); }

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

}  // namespace ombrix::testkit
