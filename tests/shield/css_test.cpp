// The selector checker: what it accepts must parse in Chromium and WebKit (the node test checks the
// real lists' output in Chromium); what it refuses would void a joined style rule.
#include <gtest/gtest.h>

#include "shield/css_selector.h"

using namespace ombrix::shield;

// Each string must be accepted alone, and a failure prints it. The C++ escapes hide the CSS:
// "#\\31 23" is the text #\31 23, where \31 stands for the digit 1 and the space ends the escape,
// so the id is 123. Written plainly as #123 it is refused below.
TEST(Selector, AcceptsTheFormsListsUse) {
  for (const char* s : {
           ".ad", "#banner", "div", "*", "div.ad#x", "a[href]", "a[href^=\"http://ads.\"]", "a[href*='track' i]",
           "[data-ad-slot]", "div > .ad", "div + p", "div ~ p", "div .a .b", "ul>li:first-child",
           ".a:not(.b)", ".a:not(.b, .c > d)", "div:has(> a[href*=\"ad\"])", ":is(.a, .b) .c", ":where(div)",
           "li:nth-child(2n+1)", "li:nth-child( -n + 3 )", "li:nth-of-type(odd)", "li:nth-last-child(2)",
           "li:nth-child(2 of .x)", ".a, .b", "#\\31 23", ".\\@media", "div[class=\"a,b\"]", ".ä-ad",
           ":root > body", "a:lang(en)", "p:dir(rtl)", "iframe[src*=\"doubleclick.net\"]", "[id^=\"div-gpt-ad\"]",
           "-ad-x", ".x:empty", "input:checked",
       })
    EXPECT_TRUE(valid_selector_list(s)) << s;
}

// One bad part refuses the whole string, as in "div," whose second member is empty. The "\n"
// inside the quoted value is a real line break.
TEST(Selector, RefusesWhatWouldVoidARule) {
  for (const char* s : {
           "", ".", "#", "#123", ".1a", "div >", "> div", "div,", ",div", "a[href=http://x]", "[width=300]",
           "a[href", "a[href=\"x]", "div::before", "div:before", "div:has-text(Ad)", ".x:upward(2)",
           ".x:style(color:red)", "body:remove()", ":-abp-has(.x)", "svg|rect", ".a:has(.b:has(.c))",
           "div:nth-child(x)", "div:nth-child(2n+)", "div:not()", "div:unknown", ".a { display:none }",
           "div/**/p", "div\\", "a[href=\"x\ny\"]", ":xpath(//div)",
       })
    EXPECT_FALSE(valid_selector_list(s)) << s;
}

TEST(Selector, SplitsTopLevelListsOnly) {
  // Four commas, but only two split: those inside the parentheses and the quotes stay in their
  // member.
  auto v = split_selector_list(".a, div:not(.b, .c) ,[title=\"x,y\"]");
  // Stops here on a wrong count, so the indexing below stays in range.
  ASSERT_EQ(v.size(), 3u);
  // Spaces around a member are gone.
  EXPECT_EQ(v[0], ".a");
  EXPECT_EQ(v[1], "div:not(.b, .c)");
  EXPECT_EQ(v[2], "[title=\"x,y\"]");
  // An invalid list gives no members at all, not its readable parts.
  EXPECT_TRUE(split_selector_list("div >").empty());
}

TEST(Selector, LeadingKeys) {
  // The kind is the mark itself and the name comes without it.
  EXPECT_EQ(leading_key(".ad-box > img").kind, '.');
  EXPECT_EQ(leading_key(".ad-box > img").name, "ad-box");
  EXPECT_EQ(leading_key("#top_ad").name, "top_ad");
  // Kind 0 means no key: a selector that starts with a type name has none, even with a class
  // behind it.
  EXPECT_EQ(leading_key("div.ad").kind, 0);
  // A name written with an escape gives no key either.
  EXPECT_EQ(leading_key(".\\31 x").kind, 0);
}
