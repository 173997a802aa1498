// A loopback fake of the mail relay on FakeHttp: POST /pin keeps the blob under its id (the
// "bytes" member, standard base64), POST /inbox files the notice's id under its "to" (leading
// "@" dropped), GET /inbox/<key> lists the ids filed under the key, GET /ipfs/<id> serves a kept
// blob. A mode makes every answer fail in one way; the journal is FakeHttp's.
#pragma once
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kit/fake_http.h"

namespace ombrix::testkit {

class FakeRelay {
 public:
  enum class Mode {
    Normal,
    Status500,   // every request answers 500
    OtherBytes,  // blobs and listings answer 200 with bytes that are not what was asked
    Hang,        // no answer until the relay stops
    NonJson,     // listings answer 200 with a body that is not JSON
  };
  FakeRelay();
  void set_mode(Mode m);
  std::string url() const { return http_.url(); }
  FakeHttp& http() { return http_; }
  // "METHOD path" of each request in arrival order.
  std::vector<std::string> journal_lines() const;
  // Blobs kept from /pin, by id.
  std::map<std::string, std::string> pins() const;
  // Files an id under an inbox key directly (as another sender's notice would).
  void deliver(const std::string& key, const std::string& cid);
  void keep(const std::string& cid, const std::string& bytes);

 private:
  FakeResponse answer(const FakeRequest& r);
  mutable std::mutex mu_;
  Mode mode_ = Mode::Normal;
  std::map<std::string, std::string> pins_;
  std::map<std::string, std::vector<std::string>> inbox_;
  FakeHttp http_;
};

// Standard base64 with "=" padding back to bytes; "" when malformed.
std::string base64_decode(const std::string& text);

}  // namespace ombrix::testkit
