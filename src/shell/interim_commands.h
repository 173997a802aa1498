// Page messages until the full page-command gate and dispatcher land: only the zoom commands are
// taken, under the gate's rules for them; every other message is dropped silently.
#pragma once
#include <string>

#include "platform/platform.h"

namespace ombrix::shell {

void interim_page_message(platform::ViewId view, const std::string& sender_url, const std::string& text);

}  // namespace ombrix::shell
