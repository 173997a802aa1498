// Page messages until the event loop's dispatcher lands: every message passes the page-command
// gate, and of the accepted commands only the zoom commands are carried out; the rest are dropped.
#pragma once
#include <string>

#include "platform/platform.h"

namespace ombrix::shell {

void interim_page_message(platform::ViewId view, const std::string& sender_url, const std::string& text);

}  // namespace ombrix::shell
