#include "shell/views.h"

#include <system_error>

#include "core/data_dir.h"
#include "core/json.h"
#include "shell/inject.h"
#include "shell/motion.h"
#include "shell/security.h"

namespace ombrix::shell {

std::string_view start_page(platform::ViewId v) {
  switch (v) {
    case platform::ViewId::Sidebar: return "sidebar.html";
    case platform::ViewId::Toolbar: return "toolbar.html";
    case platform::ViewId::Page: return "home.html?v=wordmark";
    case platform::ViewId::Radio: return "radio.html";
  }
  return "home.html";
}

std::string start_url(platform::ViewId v) {
  return std::string(platform::kLocalOrigin) + "/" + std::string(start_page(v));
}

platform::Color view_background(platform::ViewId v) {
  return v == platform::ViewId::Radio ? platform::Color{3, 3, 3, 255} : platform::Color{14, 14, 14, 255};
}

platform::ViewSpec view_spec(platform::ViewId v, const platform::Rect& bounds) {
  platform::ViewSpec s;
  s.id = v;
  s.start_url = start_url(v);
  s.background = view_background(v);
  s.document_start_scripts = {token_script(), general_page_script()};
  s.bounds = bounds;
  // The three chrome views show only built-in pages and share one web process; the page view,
  // which also shows outside sites, keeps its own.
  if (v == platform::ViewId::Toolbar || v == platform::ViewId::Radio) s.share_process_with = platform::ViewId::Sidebar;
  // On a software GL their small pages paint on the CPU: a GPU compositor for each of them costs
  // that shared process more than the pages themselves. The page view keeps its compositor, for
  // WebGL and the glass blur.
  if (v != platform::ViewId::Page && software_gl()) s.composited = false;
  if (v == platform::ViewId::Page) {
    s.take_focus = true;
    // Outside documents (the engine's error pages among them) get a browser's white canvas;
    // built-in pages keep the dark one.
    s.background_for = [](const std::string& url) {
      return is_internal_url(url) ? view_background(platform::ViewId::Page) : platform::Color{255, 255, 255, 255};
    };
  }
  return s;
}

std::filesystem::path webview_data_dir() {
  auto dir = core::data_dir() / "edge";
  (void)core::create_private_dirs(dir);
  return dir;
}

std::string form_decode(std::string_view in) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  auto put = [&out](unsigned char b) {
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  };
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '+') {
      put(' ');
    } else if (c == '%' && i + 2 < in.size() && hex(in[i + 1]) >= 0 && hex(in[i + 2]) >= 0) {
      put(static_cast<unsigned char>(hex(in[i + 1]) * 16 + hex(in[i + 2])));
      i += 2;
    } else {
      put(static_cast<unsigned char>(c));
    }
  }
  return out;
}

std::string wallet_error_script(std::string_view message) {
  std::string lit = core::dump_compact(core::json(std::string(message)));
  return "if (window.__walletErr) window.__walletErr(" + lit +
         "); if (window.ombrix && ombrix.finishTx) ombrix.finishTx(false, {error:" + lit + "});";
}

}  // namespace ombrix::shell
