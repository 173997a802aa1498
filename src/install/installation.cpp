// Installation for the current user and its removal.
#include "install/installation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <system_error>

#include "core/atomic_file.h"
#include "core/data_dir.h"
#include "core/log.h"
#include "core/random.h"
#include "core/text.h"
#include "install/channel.h"
#include "install/places.h"

namespace ombrix::install {

namespace fs = std::filesystem;

namespace {

// When no home folder is known, the paths built from it become relative to the working directory.
fs::path home() { return core::home_dir().value_or("."); }

fs::path xdg(const char* var, const fs::path& fallback) {
  const char* v = std::getenv(var);
  // The XDG base directory rules ignore relative values, so an unset, empty or relative variable
  // yields the fallback.
  return v && *v == '/' ? fs::path(v) : fallback;
}

// A value of a desktop entry's Exec key: the path in double quotes, with the characters the
// desktop entry format reserves inside quotes escaped, then every backslash doubled for the string
// type, and "%" doubled for the field codes.
std::string exec_quoted(const std::string& path) {
  // The first pass quotes, the second escapes the result, and they cannot be swapped: the second
  // has to double the backslashes the first one adds. /a$b/50% becomes "/a\$b/50%" and then
  // "/a\\$b/50%%"; one backslash in the path ends up as four.
  std::string q = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') q += '\\';
    q += c;
  }
  q += '"';
  std::string out;
  for (char c : q) {
    if (c == '\\') out += "\\\\";
    else if (c == '%') out += "%%";
    else out += c;
  }
  return out;
}

// A value of a desktop entry's string keys: no line breaks, backslashes escaped.
std::string entry_value(const std::string& v) {
  std::string out;
  // A raw line feed in a path would end the value and let the rest be read as a new key, so it is
  // written as the two characters \n.
  for (char c : v) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out;
}

std::string local_date() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[40];
  // tm counts years from 1900 and months from 0: year 124, month 2, day 5 is written as 20240305.
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

std::expected<void, std::string> write_entry(const fs::path& file, const std::string& text, unsigned mode) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  return core::write_atomic(file, text, mode);
}

}  // namespace

fs::path applications_entry() {
  return xdg("XDG_DATA_HOME", home() / ".local" / "share") / "applications" / "ombrix.desktop";
}

// The first usable line wins. A missing or oversized file is treated as empty, and lines in
// another form are skipped, so every failure ends in the Desktop folder below home.
fs::path desktop_folder() {
  // user-dirs.dirs: lines XDG_DESKTOP_DIR="$HOME/Desktop" or an absolute path.
  const fs::path dirs = xdg("XDG_CONFIG_HOME", home() / ".config") / "user-dirs.dirs";
  auto text = core::read_file_bounded(dirs, 65536);
  std::istringstream in(text && *text ? **text : std::string());
  std::string line;
  while (std::getline(in, line)) {
    std::string_view l = core::trim_space(line);
    if (!l.starts_with("XDG_DESKTOP_DIR=")) continue;
    // Sixteen is the length of "XDG_DESKTOP_DIR=".
    l.remove_prefix(16);
    // The size test has to come first: a lone quote is both the front and the back character, and
    // size minus 2 would then wrap around.
    if (l.size() < 2 || l.front() != '"' || l.back() != '"') continue;
    std::string v(l.substr(1, l.size() - 2));
    // Only a leading $HOME/ is expanded, as the format allows no other variable;
    // "$HOME/Schreibtisch" becomes the home folder plus "Schreibtisch".
    if (v.starts_with("$HOME/")) return home() / v.substr(6);
    if (v == "$HOME") break;  // the home folder itself is no desktop folder
    if (v.starts_with("/")) return v;
  }
  return home() / "Desktop";
}

fs::path desktop_entry() { return desktop_folder() / "ombrix.desktop"; }
fs::path uninstall_record() { return core::data_dir() / "uninstall.json"; }

// Exec values are command lines and go through exec_quoted, while Path and Icon are plain strings
// and need only entry_value. The uninstall options stand after the closing quote so that they
// arrive as separate arguments. `app_id` is inserted unescaped and must hold no line break.
std::string desktop_entry_text(const fs::path& exe, const fs::path& icon, std::string_view app_id) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.4\n"
         "Name=ombrix\n"
         "Comment=A browser with a wallet\n"
         "Exec=" + exec_quoted(exe.string()) + "\n"
         "Path=" + entry_value(exe.parent_path().string()) + "\n"
         "Icon=" + entry_value(icon.string()) + "\n"
         "Terminal=false\n"
         "Categories=Network;WebBrowser;\n"
         "StartupWMClass=" + std::string(app_id) + "\n"
         "Actions=uninstall;\n"
         "\n"
         "[Desktop Action uninstall]\n"
         "Name=Remove ombrix\n"
         "Exec=" + exec_quoted(exe.string()) + " --uninstall --confirm\n";
}

core::ordered_json uninstall_values(const fs::path& exe, const fs::path& folder, std::string_view date,
                                    std::optional<uint64_t> exe_size) {
  const std::string cmd = "\"" + exe.string() + "\" --uninstall";
  core::ordered_json o;
  o["DisplayName"] = "ombrix";
  o["DisplayVersion"] = std::string(kVersion);
  o["Publisher"] = "ombrix";
  o["DisplayIcon"] = exe.string() + ",0";
  o["InstallLocation"] = folder.string();
  o["UninstallString"] = cmd;
  o["QuietUninstallString"] = cmd;
  o["InstallDate"] = std::string(date);
  o["NoModify"] = 1;
  o["NoRepair"] = 1;
  // The size is in KiB, rounded down before the fixed part is added: 31,457,280 bytes give 30720 +
  // 180 = 30900. An unknown size gets a fixed figure.
  o["EstimatedSize"] = exe_size ? *exe_size / 1024 + 180 : 20687;
  return o;
}

// Accepts only the 8-4-4-4-12 form of a UUID. Anything else counts as no id, which makes
// ensure_install_id create a new one.
std::optional<std::string> read_install_id(const fs::path& file) {
  auto t = core::read_user_file(file, "limit.file.small");
  if (!t || !*t) return std::nullopt;
  std::string_view id = core::trim_space(**t);
  if (id.size() != 36) return std::nullopt;
  for (size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // isxdigit is undefined for negative values, and a byte above 127 may be negative as a plain
    // char.
    if (dash ? id[i] != '-' : !std::isxdigit(static_cast<unsigned char>(id[i]))) return std::nullopt;
  }
  // Folded to lower case so that one id reads the same however the file spells it.
  return core::ascii_lower(id);
}

// Returns the stored id if it is valid, otherwise publishes a new one. The id is first written
// whole under a temporary name and then linked into place, so no other process can read half of it
// under the final name.
std::expected<std::string, std::string> ensure_install_id() {
  const fs::path file = core::data_dir() / "install_id";
  if (auto id = read_install_id(file)) return *id;
  const std::string id = core::random_uuid();
  if (auto e = core::create_private_dirs(core::data_dir()); e) return std::unexpected("install_id dir: " + e.message());
  // The process id keeps two installs running at once from writing the same temporary file.
  const fs::path tmp = core::data_dir() / ("install_id." + std::to_string(::getpid()) + ".tmp");
  if (auto w = core::write_atomic(tmp, id + "\n", 0600); !w) return std::unexpected("install_id write: " + w.error());
  // A link never replaces: when another install wrote a valid id first, that one stays.
  if (::link(tmp.c_str(), file.c_str()) != 0) {
    // The link fails when the name is taken or the file system has no hard links. A valid id found
    // now was written by another process and is returned, so both agree on one.
    if (auto other = read_install_id(file)) {
      ::unlink(tmp.c_str());
      return *other;
    }
    // What is there is not a valid id, or nothing is there; rename replaces it where link could
    // not.
    if (::rename(tmp.c_str(), file.c_str()) != 0) {
      // The message is built before unlink runs, because unlink may change errno.
      std::string e = std::error_code(errno, std::generic_category()).message();
      ::unlink(tmp.c_str());
      return std::unexpected("install_id persist: " + e);
    }
    return id;
  }
  ::unlink(tmp.c_str());
  return id;
}

// A failure to copy the executable or to write its manifest ends the install with an error. The
// icon, menu and desktop entries, uninstall record and install id come later and are at most
// logged when they fail, so the program can be installed without them.
std::expected<fs::path, std::string> install_for_user(bool desktop, const Surroundings& around) {
  const fs::path folder = install_dir();
  core::log_line("install → " + folder.string());
  std::error_code ec;
  if (auto e = make_dirs(folder)) return std::unexpected("create dir: " + e.message());
  auto own = current_exe_path();
  if (!own) return std::unexpected(own.error());
  const fs::path dest = folder / kExeName;
  // When the installed copy runs the install again, source and destination are one file and
  // copying is skipped; the manifest and entries are still renewed.
  if (!same_file(*own, dest)) {
    // A sibling written whole, then renamed over: a running installed copy keeps its file.
    const fs::path tmp = folder / ".ombrix.install.tmp";
    // Each step runs only if the one before it succeeded, and `ec` keeps the first error. The
    // temporary file lies in the target folder so that the rename stays within one file system and
    // replaces `dest` in one step.
    fs::copy_file(*own, tmp, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::permissions(tmp, fs::perms(0755), ec);
    if (!ec) fs::rename(tmp, dest, ec);
    if (ec) {
      fs::remove(tmp);
      return std::unexpected("copy exe: " + ec.message());
    }
    core::log_line("copied exe");
  }
  copy_sibling_file(own->parent_path(), folder, "VERSION.txt");
  copy_sibling_file(own->parent_path(), folder, "LICENSE.txt");
  // The installed build's manifest: the floor no update may go below.
  if (auto record = install_record(*own, dest)) {
    if (auto w = write_manifest(folder, *record); !w) return std::unexpected("manifest: " + w.error());
  } else {
    return std::unexpected("manifest: " + dest.string() + " cannot be read");
  }
  // The icon the entries name.
  const fs::path icon = folder / "ombrix.png";
  if (around.mark_png) (void)core::write_atomic(icon, *around.mark_png, 0644);
  const std::string entry = desktop_entry_text(dest, icon, around.app_id);
  if (auto w = write_entry(applications_entry(), entry, 0644); !w) core::log_line("start menu: " + w.error());
  // The desktop copy is executable, unlike the menu entry: many desktops start a launcher from the
  // desktop folder only with that bit set.
  if (desktop)
    if (auto w = write_entry(desktop_entry(), entry, 0755); !w) core::log_line("desktop: " + w.error());
  std::optional<uint64_t> size;
  // If the size cannot be read, `size` stays empty and uninstall_values falls back to its fixed
  // figure.
  if (auto n = fs::file_size(dest, ec); !ec) size = n;
  (void)core::write_atomic(uninstall_record(), core::dump_pretty(uninstall_values(dest, folder, local_date(), size)),
                           0600);
  // Only the first eight characters reach the log, not the whole id.
  if (auto id = ensure_install_id()) core::log_line("install_id " + id->substr(0, 8));
  else core::log_line("install_id: " + id.error());
  core::log_line("installed " + dest.string());
  return dest;
}

std::string install_info() {
  core::json o = core::json::object();
  o["dest"] = install_dir().string();
  // Only reads the id: asking for the information never creates one, and an absent or invalid id
  // is reported as null.
  auto id = read_install_id(core::data_dir() / "install_id");
  o["install_id"] = id ? core::json(*id) : core::json(nullptr);
  o["installed"] = core::is_regular_file(install_dir() / kExeName);
  o["version"] = std::string(kVersion);
  return core::dump_compact(o);
}

// The check uninstall makes before deleting a whole tree. lstat refuses a link in place of the
// folder or the executable, the folder has to belong to the current user, and it has to contain a
// regular `ombrix` file.
bool is_our_install_folder(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  struct stat exe {};
  return ::lstat((dir / kExeName).c_str(), &exe) == 0 && S_ISREG(exe.st_mode);
}

// Every removal ignores its error, so an entry that is already gone does not stop the rest. The
// running executable may lie in the folder itself; Linux keeps an unlinked file's contents until
// the process ends.
void uninstall() {
  core::log_line("uninstall");
  const fs::path folder = install_dir();
  std::error_code ec;
  fs::remove(applications_entry(), ec);
  fs::remove(desktop_entry(), ec);
  fs::remove(uninstall_record(), ec);
  // remove_all removes links themselves and never follows them.
  if (is_our_install_folder(folder)) fs::remove_all(folder, ec);
}

}  // namespace ombrix::install
