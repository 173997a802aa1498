// The Shield's hand-over to the page view's web processes and the check that runs there.
//
// On Linux each request of the page view is decided inside its web process, which cannot ask the
// UI process and wait. The UI process therefore hands every web process what the check needs: the
// settings word and, once a refresher run has installed one, the engine in force as its serialized
// form (engine.h) in a file that every web process maps read-only, so they all share one copy and
// answer at once without building. Blocks are reported back to the UI process, which keeps the
// counters the Shield page shows.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shield/shield.h"

namespace ombrix::shield {

// One hand-over message. Without `form` the receiver keeps the engine it has.
struct Handover {
  uint32_t prefs = 0;  // ShieldPrefs::pack()
  std::optional<std::string_view> form;  // the absolute path of an engine form file
};

// The wire form: "ombrix-shield 2\n", "prefs <decimal>\n", then optionally "form <path>\n" (an
// absolute path without line breaks). Nothing else may follow.
std::string encode_handover(uint32_t prefs, const std::string* form_path);
// Nothing for anything that is not exactly the wire form. `form` views into `bytes`.
std::optional<Handover> decode_handover(std::string_view bytes);

// The engine in the form file at `path`, mapped read-only and shared (the mapping lives as long
// as the engine). Null, with the reason in `why`, when the file cannot be read or its form is
// refused (see load_engine). With FormCheck::OnUse only the pages the checks read are read.
std::shared_ptr<const Engine> load_engine_file(const std::string& path, std::string* why = nullptr,
                                               FormCheck check = FormCheck::Whole);

// The UI process's side: the form files handed to web processes, in a private folder of this
// process. Each file is written once under a new name and never changed, so a process that mapped
// one keeps reading it as it was. Thread-safe.
class FormStore {
 public:
  // The folder "shield-<pid>" in the private temporary folder, emptied; the folders of processes
  // that have ended are removed. Nothing is written when the folder cannot be made.
  FormStore();
  ~FormStore();  // removes the folder
  FormStore(const FormStore&) = delete;
  FormStore& operator=(const FormStore&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  // Writes `form` to a new read-only file and returns its path; the files older than the one
  // before it are removed (processes that mapped them keep their copy). Empty on failure.
  std::string put(std::string_view form);

 private:
  std::filesystem::path dir_;
  std::mutex mu_;
  uint64_t next_ = 1;
};

// The web process's side: a Shield of its own fed by hand-overs. Not thread-safe beyond what
// Shield itself guarantees: call apply and load_form from one thread.
class ShieldAgent {
 public:
  ShieldAgent();
  // Takes the settings at once and loads a form it names (load_form). False when that form was
  // refused.
  bool apply(const Handover& h, std::string* why = nullptr);
  // Puts the engine of the form file at `path` in force. False, keeping the engine in force,
  // when the file cannot be read or its form is refused. The form is checked as it is read
  // (FormCheck::OnUse): a check that finds it damaged puts the engine in force before it back,
  // answers from that one, and leaves the reason for refusal().
  bool load_form(const std::string& path, std::string* why = nullptr);
  // How load_form checks forms (FormCheck::OnUse unless set; Whole is for comparing load times).
  void set_form_check(FormCheck c) { form_check_ = c; }
  // True when the request is to be cancelled. `sec_fetch_dest` is the request's Sec-Fetch-Dest
  // header ("" when absent); requests on the internal scheme are never checked.
  bool check(std::string_view request_url, std::string_view page_url, std::string_view sec_fetch_dest);
  // Why the last form put in force was found damaged after its load and set aside ("" when it
  // was not); cleared by the call.
  std::string refusal();
  // Whether any hand-over arrived; before one, everything is allowed.
  bool configured() const { return configured_; }
  Shield& shield() { return *shield_; }

 private:
  bool decide(std::string_view request_url, std::string_view page_url, std::string_view sec_fetch_dest);

  ShieldHandle shield_;
  bool configured_ = false;
  FormCheck form_check_ = FormCheck::OnUse;
  // The engine of the last form put in force, while it is, and the one it replaced.
  std::shared_ptr<const Engine> loaded_, before_;
  std::string loaded_path_, refusal_;
};

}  // namespace ombrix::shield
