// Decorative motion for the machine's renderer. A renderer that draws on the CPU (llvmpipe,
// softpipe, SwiftShader, or no GL at all) would spend cores on the animated backgrounds, scenes and
// transitions, so there the pages take their own still form, as with reduced motion preferred; a
// hardware renderer keeps every animation. OMBRIX_MOTION=still or full picks one outright.
#pragma once
#include <string>
#include <string_view>

namespace ombrix::shell {

enum class Motion { Full, Still };

struct MotionChoice {
  Motion motion = Motion::Full;
  bool software = false;  // the renderer draws on the CPU, whatever the motion chosen
  std::string reason;     // for the log: which path and why
};

// True for a renderer name that draws in software; an empty name (no GL) counts as software.
bool software_renderer(std::string_view gl_renderer);
// The path for `gl_renderer`, unless `forced` ("still" or "full") names one; any other forced
// value is ignored and said so in the reason.
MotionChoice choose_motion(std::string_view gl_renderer, std::string_view forced);

// Start-up's step: asks the platform for the renderer, switches the toolkit's animations off on the
// still path and logs the choice; on a software renderer it also hands the window to the toolkit's
// CPU renderer and records it for software_gl(). Call after the window exists, before it is shown
// and before the first view.
void apply_motion();
// True once apply_motion has found a software renderer (whatever the motion chosen).
bool software_gl();

}  // namespace ombrix::shell
