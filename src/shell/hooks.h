// The page view's decisions on navigations, pop-ups, downloads and outside schemes. Pure
// functions (the download reservation aside, which creates the file): the platform layer's hooks
// ask them and carry out the answer. UI thread.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix::shell {

// A scheme of a wallet application ("wc:", "metamask:", ...; any case, surrounding blanks ignored).
bool is_wallet_scheme(std::string_view url);

// A top-level navigation of the page view.
struct NavigationDecision {
  enum Kind {
    Allow,     // let it load; report it as PageLoaded(url)
    Cancel,    // drop it; report nothing
    Redirect,  // drop it and load `url` through the shell instead (a Navigate event)
  } kind = Allow;
  std::string url;
};
// Wallet schemes are cancelled; the "www." form of the product's own site is redirected to the bare
// host; an "ombrix://NAME" alias (any internal-scheme address whose host is not the local host) is
// redirected to what the address bar makes of it, so it never loads as its own origin.
NavigationDecision navigation_decision(std::string_view url);

// Whether a pop-up (target "_blank", window.open) may open: empty, about:blank, and https, http,
// blob and data addresses; nothing else.
bool popup_allowed(std::string_view url);

// The file name a download from `url` is saved under: the last path segment before any query,
// at most 80 characters, characters not allowed in file names and control characters replaced
// by "_", "download" for an empty, "." or ".." name. Percent escapes are kept as they are.
std::string download_name(std::string_view url);
// "name.ext", then "name (1).ext", "name (2).ext", ...: the n-th candidate (0 = the name itself).
std::string numbered_name(std::string_view name, unsigned n);
// Creates the download's file inside `dir` under the first free candidate name, never replacing
// an existing file (the file is created exclusively, so two downloads cannot pick the same name).
// Nothing when no name could be created.
std::optional<std::filesystem::path> reserve_download_path(const std::filesystem::path& dir, std::string_view url);
// The user's download folder: $XDG_DOWNLOAD_DIR when set to an absolute path, else ~/Downloads.
std::filesystem::path default_downloads_dir();

// A navigation to a scheme the engine does not load itself (mailto:, tel:, ...).
struct ExternalDecision {
  bool offer = false;  // ask the person, then hand `uri` to the desktop's handler
  std::string uri;     // the address as the URL parser writes it
};
// Wallet schemes, the engine's own schemes and text that is no valid URL are never offered.
ExternalDecision external_scheme_decision(std::string_view url);
// The program and its arguments that open an offered address: the address is one argument of its
// own, never part of a command line a shell reads. Empty for an address that could pass as an
// option or carries control characters.
std::vector<std::string> external_launch_argv(std::string_view uri);

}  // namespace ombrix::shell
