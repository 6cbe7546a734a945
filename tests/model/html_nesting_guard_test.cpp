#include "model/display.h"
#include "model/html_nesting_guard.h"

#include <gtest/gtest.h>

namespace {

struct GuardCase {
    const char* input;
    int maxDepth;
    const char* expected;
};

class HtmlNestingGuard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(HtmlNestingGuard, DropsOnlyTagsNestedTooDeep)
{
    const GuardCase c = GetParam();
    EXPECT_EQ(corvane::limitHtmlNesting(QByteArray(c.input), c.maxDepth), QByteArray(c.expected)) << c.input;
}

INSTANTIATE_TEST_SUITE_P(Cases, HtmlNestingGuard, ::testing::Values(
    GuardCase{"<div>a</div>", 1, "<div>a</div>"},
    GuardCase{"<div><div>a</div></div>", 1, "<div>a</div></div>"},
    GuardCase{"<DIV><Div>a", 1, "<DIV>a"},
    GuardCase{"<br><img src=x><hr/>text", 0, "<br><img src=x><hr/>text"},
    GuardCase{"<p><b>x</b></p><p><i>y</i></p>", 2, "<p><b>x</b></p><p><i>y</i></p>"},
    // Paragraphs and list items closed by the end of their block.
    GuardCase{"<div><p>a</div><div><p>b</div>", 2, "<div><p>a</div><div><p>b</div>"},
    GuardCase{"<ul><li>a<li>b</ul><ul><li>c</ul>", 2, "<ul><li>ab</ul><ul><li>c</ul>"},
    GuardCase{"<table><tr><td>a</table><table><tr><td>b</table>", 3, "<table><tr><td>a</table><table><tr><td>b</table>"},
    // End tags that a parser may ignore never lower the estimate.
    GuardCase{"<svg><div></svg><svg><div></svg>", 2, "<svg><div></svg></svg>"},
    GuardCase{"<p><b></p><p><b></p>", 2, "<p><b></p></p>"},
    // A tag runs to its first '>', so quoted '>' cannot hide tags from the estimate.
    GuardCase{"<a title='>'><b>x", 1, "<a title='>'>x"},
    GuardCase{"a < b <3 </ x> <!-- <i> -->", 0, "a < b <3 </ x> <!--  -->"},
    GuardCase{"<div>unfinished <span", 0, "unfinished <span"}));

TEST(HtmlNestingGuardText, PathologicalNestingKeepsEveryWord)
{
    const QString deep = QStringLiteral("<div><b>w ").repeated(30000);
    EXPECT_EQ(corvane::stripHtmlTags(deep), QStringLiteral("w ").repeated(30000).trimmed());
}

} // namespace
