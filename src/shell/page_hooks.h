// The shell's answers to the page view's hooks: which navigations load, which pop-ups open, where
// downloads go, and the question before an outside address is handed to another application.
// UI thread.
#pragma once
#include <filesystem>

#include "platform/platform.h"

namespace ombrix::shell {

// Fills in the hook callbacks of `cb`. The download folder is taken now, once.
void add_page_hooks(platform::Callbacks& cb);
// The folder the page view's downloads are written to (the one taken by add_page_hooks).
const std::filesystem::path& download_folder();

}  // namespace ombrix::shell
