// The choice between animated and still decorative motion: the renderer names drivers really
// report, the override, and start-up's step on the headless backend.
#include <gtest/gtest.h>

#include "kit/temp_dir.h"
#include "platform/headless/headless.h"
#include "shell/motion.h"
#include "shell/views.h"

using namespace ombrix;
using namespace ombrix::shell;
namespace hl = ombrix::platform::headless;
using platform::ViewId;

TEST(Motion, SoftwareRenderersGetTheStillForm) {
  struct Case {
    const char* renderer;
    bool software;
  };
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Google SwiftShader", true},
      {"ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)", true},
      {"Mesa DRI Intel(R) HD Graphics 620 (KBL GT2) (swrast)", true},
      {"Software Rasterizer", true},
      {"Microsoft Basic Render Driver (software)", true},
      {"", true},  // no GL at all
      {"   ", true},
      {"Mesa Intel(R) UHD Graphics 630 (CFL GT2)", false},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},  // LLVM, not llvmpipe
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
      {"virgl (Mesa Intel(R) Xe Graphics)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.renderer);
    EXPECT_EQ(software_renderer(c.renderer), c.software);
    EXPECT_EQ(choose_motion(c.renderer, "").motion, c.software ? Motion::Still : Motion::Full);
  }
}

TEST(Motion, TheOverrideWinsAndAnUnknownValueIsIgnored) {
  struct Case {
    const char* renderer;
    const char* forced;
    Motion want;
    bool software;  // the override never changes what the renderer is: the window still draws on the CPU
  };
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", "full", Motion::Full, true},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", "still", Motion::Still, false},
      {"llvmpipe (LLVM 15.0.6, 256 bits)", "fast", Motion::Still, true},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", "STILL", Motion::Full, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.renderer) + " / " + c.forced);
    auto choice = choose_motion(c.renderer, c.forced);
    EXPECT_EQ(choice.motion, c.want);
    EXPECT_EQ(choice.software, c.software);
    EXPECT_NE(choice.reason.find(c.renderer), std::string::npos) << choice.reason;
  }
  EXPECT_NE(choose_motion("softpipe", "fast").reason.find("ignored"), std::string::npos);
}

TEST(Motion, StartUpTurnsTheToolkitAnimationsOffOnASoftwareRendererAndLogsThePath) {
  testkit::TempDataDir data;
  for (auto [renderer, on] : {std::pair{"llvmpipe (LLVM 15.0.6, 256 bits)", false}, {"Mesa Intel(R) Arc A770", true}}) {
    hl::reset();
    hl::record().gl_renderer = renderer;
    apply_motion();
    EXPECT_EQ(hl::record().animation_calls, std::vector<bool>{on}) << renderer;
    // The window draws on the CPU exactly when the GL is a software one, and so do the chrome
    // views; the page view keeps its compositor either way.
    EXPECT_EQ(hl::record().cpu_window, !on) << renderer;
    EXPECT_EQ(hl::record().cpu_pages, !on) << renderer;
    EXPECT_EQ(software_gl(), !on) << renderer;
    for (auto v : {ViewId::Sidebar, ViewId::Toolbar, ViewId::Radio, ViewId::Page})
      EXPECT_EQ(view_spec(v, {}).composited, on || v == ViewId::Page) << renderer << " " << platform::view_name(v);
  }
  std::string log = testkit::slurp(data.data() / "ombrix.log");
  EXPECT_NE(log.find("motion still: software rendering, renderer \"llvmpipe"), std::string::npos) << log;
  EXPECT_NE(log.find("motion full: hardware renderer \"Mesa Intel(R) Arc A770\""), std::string::npos) << log;
  EXPECT_NE(log.find("window drawn with cairo"), std::string::npos) << log;
  EXPECT_NE(log.find("pages painted on the CPU"), std::string::npos) << log;
}
