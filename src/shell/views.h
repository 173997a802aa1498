// The main window's four web views: what each is built with, and the small helpers around them.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "shell/layout.h"

namespace ombrix::shell {

inline constexpr const char* kWindowTitle = "OMBRIX";
inline constexpr int kWindowWidth = 1280, kWindowHeight = 800, kWindowMinWidth = 900, kWindowMinHeight = 560;
inline constexpr std::string_view kAppId = "ombrix.Desktop";
// The product's mark among the embedded images: the icon of every window.
inline constexpr std::string_view kAppMark = "mascot.png";

// The start page of a view ("sidebar.html", "toolbar.html", "home.html?v=wordmark", "radio.html")
// and its full address on the local origin.
std::string_view start_page(platform::ViewId v);
std::string start_url(platform::ViewId v);
platform::Color view_background(platform::ViewId v);
// Everything a view is built with: start address, background, the two document-start scripts
// (token script, then the general page script), bounds, and for the page view the initial focus.
platform::ViewSpec view_spec(platform::ViewId v, const platform::Rect& bounds);

// The web views' shared profile: the data folder's "edge", created with its parents (failures
// ignored; they surface when a view is built).
std::filesystem::path webview_data_dir();

// "+" becomes a blank, "%" and two hex digits the byte they give; everything else is copied.
// Each resulting byte becomes the character U+0000..U+00FF, so the result is valid UTF-8.
std::string form_decode(std::string_view in);
// The script that reports a wallet error to the calling page.
std::string wallet_error_script(std::string_view message);

}  // namespace ombrix::shell
