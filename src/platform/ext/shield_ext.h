// The Shield's part of the web-process extension.
#pragma once
#include <webkit/webkit-web-process-extension.h>

namespace ombrix::platform::ext {
// Reads the Shield's hand-over from the initialization data and hooks every page's requests.
void shield_init(WebKitWebProcessExtension* extension, GVariant* user_data);
}  // namespace ombrix::platform::ext
