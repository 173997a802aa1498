// What installation and the installer window take from the browser around them. The shell fills
// it in when it hands a command-line mode over: this module links nothing of the shell or of the
// local web host.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/platform.h"

namespace ombrix::install {

struct Surroundings {
  // The browser's application id, which the desktop entries name as its window class.
  std::string_view app_id;
  // The product's mark (PNG): the icon the desktop entries name; none when it is not embedded.
  std::optional<std::string_view> mark_png;
  // Answers a request on the scheme that is not the installer's own: its page, style sheet, font
  // and image.
  std::function<platform::SchemeResponse(const platform::SchemeRequest&)> route;
  // Makes the product's mark the icon `app_id` of the windows (after the platform's init).
  std::function<void(std::string_view app_id)> window_icon;
  // The web views' profile folder (made when asked for).
  std::function<std::filesystem::path()> web_data_dir;
};

}  // namespace ombrix::install
