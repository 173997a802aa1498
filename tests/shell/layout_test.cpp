// The four views' rectangles, the radio corner names and the zoom ladder.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shell/layout.h"

using namespace ombrix::shell;
using ombrix::platform::Rect;

// The page gets what the others leave: 1280 - 64 = 1216 wide and 800 - 84 - 78 = 638 high.
// Collapsing the radio from 78 to 52 gives the page those 26 pixels.
TEST(ViewLayout, DockedAndCollapsedRadioIn1280x800) {
  ViewRects r = view_layout(1280, 800, {});
  EXPECT_EQ(r.sidebar, (Rect{0, 0, 64, 800}));
  EXPECT_EQ(r.toolbar, (Rect{64, 0, 1216, 84}));
  EXPECT_EQ(r.page, (Rect{64, 84, 1216, 638}));
  EXPECT_EQ(r.radio, (Rect{64, 722, 1216, 78}));
  ViewRects c = view_layout(1280, 800, {.collapsed = true});
  EXPECT_EQ(c.page, (Rect{64, 84, 1216, 664}));
  EXPECT_EQ(c.radio, (Rect{64, 748, 1216, 52}));
}

TEST(ViewLayout, NarrowAndShortWindowsKeepTheSmallestPage) {
  ViewRects r = view_layout(200, 250, {});
  // 200 - 64 leaves 136, so the widths are raised to 200 and reach past the window's edge.
  EXPECT_EQ(r.toolbar.w, 200);
  EXPECT_EQ(r.page.w, 200);
  EXPECT_EQ(r.radio.w, 200);
  EXPECT_EQ(r.page.h, 200);  // 250 - 84 - 78 is below the smallest page height
  EXPECT_EQ(r.radio.y, 172);
  // A window shorter than toolbar plus radio still keeps the radio below the toolbar.
  EXPECT_EQ(view_layout(900, 100, {}).radio.y, 84);
}

// The margin is 14 on each side. At the bottom right x is 1280 - 360 - 14 = 906 and y is 800 - 78
// - 14 = 708; at the top left they are 64 + 14 and 84 + 14. A floating radio takes no height from
// the page.
TEST(ViewLayout, FloatingRadioAtEachCorner) {
  struct Case { uint8_t corner; Rect radio; } cases[] = {
      {0, {906, 708, 360, 78}}, {1, {78, 708, 360, 78}}, {2, {78, 98, 360, 78}}, {3, {906, 98, 360, 78}}};
  for (auto c : cases) {
    ViewRects r = view_layout(1280, 800, {.floating = true, .corner = c.corner});
    EXPECT_EQ(r.radio, c.radio) << int(c.corner);
    EXPECT_EQ(r.page, (Rect{64, 84, 1216, 716}));
  }
  // Width between 240 and 360; positions never left of or above the margins.
  ViewRects small = view_layout(300, 200, {.floating = true, .collapsed = true});
  // 300 - 64 - 28 = 208 is raised to 240. The right corner would then put x at 46, left of the
  // sidebar margin, so x becomes 78.
  EXPECT_EQ(small.radio, (Rect{78, 134, 240, 52}));
  EXPECT_EQ(small.page.h, 200);
}

TEST(ViewLayout, RadioCornerNames) {
  EXPECT_EQ(radio_corner("bl"), 1);
  EXPECT_EQ(radio_corner("tl"), 2);
  EXPECT_EQ(radio_corner("tr"), 3);
  // Names match exactly, and any other text means corner 0, the bottom right.
  for (auto t : {"br", "", "TL", "top-left", "bl "}) EXPECT_EQ(radio_corner(t), 0) << t;
}

// A zoom very near a step counts as being on it: 0.9995 steps in to 1.1, but 0.998 only to 1.0.
// Beyond either end both directions lead to that end.
TEST(ZoomSteps, LadderWithItsTolerance) {
  struct Case { double from, in, out; } cases[] = {
      {1.0, 1.1, 0.9},   {1.05, 1.1, 1.0}, {0.998, 1.0, 0.9}, {0.9995, 1.1, 0.9}, {1.1005, 1.25, 1.0},
      {0.26, 0.33, 0.25}, {5.0, 5.0, 4.0},  {0.25, 0.33, 0.25}, {7.0, 5.0, 5.0},  {0.1, 0.25, 0.25},
  };
  for (auto c : cases) {
    EXPECT_DOUBLE_EQ(zoom_step_in(c.from), c.in) << c.from;
    EXPECT_DOUBLE_EQ(zoom_step_out(c.from), c.out) << c.from;
  }
}

TEST(ZoomSteps, StoredZoomIsRoundedAndClamped) {
  struct Case { double in, out; } cases[] = {{0.2, 0.25}, {7, 5.0}, {1.125, 1.13}, {0.333, 0.33}, {1.234, 1.23},
                                             {2.0, 2.0}};
  for (auto c : cases) EXPECT_DOUBLE_EQ(clamp_zoom(c.in), c.out) << c.in;
  // Values that are not finite give 1.0, even infinity, which is not clamped to 5.
  EXPECT_EQ(clamp_zoom(std::numeric_limits<double>::quiet_NaN()), 1.0);
  EXPECT_EQ(clamp_zoom(std::numeric_limits<double>::infinity()), 1.0);
  EXPECT_EQ(clamp_zoom(-std::numeric_limits<double>::infinity()), 1.0);
}
