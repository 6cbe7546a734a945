/*
 * Checks the functions that turn message data into text for display: sender names, HTML reduced to
 * one line, Markdown rendered to HTML, file sizes and dates. Most tests are tables of input and
 * expected text compared exactly, so a change in spacing or in a line end fails a case. The size
 * tests feed large or deeply nested input, and some count elements or bound the output length
 * instead. The date tests pass in their own "now", which keeps them independent of the clock, and
 * one of them switches the zone of the whole process and puts it back.
 */
#include "model/display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using corvane::DateTime;
using corvane::DetailedMessageDate;

namespace {

// Shared by four parameterised suites and the message date table. Both texts are UTF-8, so
// non-ASCII characters can be written as byte escapes.
struct TextCase {
    const char* input;
    const char* expected;
};

QString utf8(const char* text)
{
    return QString::fromUtf8(text);
}

class DisplayName : public ::testing::TestWithParam<TextCase> {};

TEST_P(DisplayName, ShowsTheName)
{
    EXPECT_EQ(corvane::displayName(utf8(GetParam().input)), utf8(GetParam().expected)) << GetParam().input;
}

// Only a bracket pair that ends the text is cut off, so of two pairs the first stays in the name,
// and a line break before the pair leaves the input unchanged. A web address gives its first
// non-empty path segment, percent-decoded, with dashes and underscores turned into spaces and the
// words capitalised: jane-doe_smith becomes Jane Doe Smith. An address without such a segment is
// returned whole.
INSTANTIATE_TEST_SUITE_P(Cases, DisplayName, ::testing::Values(
    TextCase{"\"Doe, Jane\" <jane@example.org>", "Doe, Jane"},
    TextCase{"  Jane Doe   <jane@example.org>  ", "Jane Doe"},
    TextCase{"<jane@example.org>", "jane@example.org"},
    TextCase{"\"\" < jane@example.org >", "jane@example.org"},
    TextCase{"jane@example.org", "jane@example.org"},
    TextCase{"  jane@example.org\t", "jane@example.org"},
    TextCase{"\"Ann <ann@example.org>", "Ann"},
    TextCase{"Ann <a@example.org> <b@example.org>", "Ann <a@example.org>"},
    TextCase{"Ann\n<ann@example.org>", "Ann\n<ann@example.org>"},
    TextCase{"<>", "<>"},
    TextCase{"a <b>c", "a <b>c"},
    TextCase{"https://pod.example/jane-doe_smith/profile/card#me", "Jane Doe Smith"},
    TextCase{"https://pod.example//--bob__/card", "Bob"},
    TextCase{"https://pod.example/%C3%A9mile/profile", "\xc3\x89mile"},
    TextCase{"https://pod.example/", "https://pod.example/"},
    TextCase{"http://pod.example", "http://pod.example"},
    TextCase{"Jane <https://pod.example/jane/profile/card#me>", "Jane"},
    TextCase{"", ""}));

TEST(DisplayNameList, JoinsNames)
{
    // The separator is also legal inside a name, so the joined text is for reading and cannot be
    // split back into names.
    EXPECT_EQ(corvane::displayNameList({utf8("\"Doe, Jane\" <j@example.org>"), utf8("https://pod.example/bob/card#me"),
                                        utf8("c@example.org")}),
              utf8("Doe, Jane, Bob, c@example.org"));
    EXPECT_EQ(corvane::displayNameList({}), QString());
}

class StripHtmlTags : public ::testing::TestWithParam<TextCase> {};

TEST_P(StripHtmlTags, VisibleTextOnOneLine)
{
    EXPECT_EQ(corvane::stripHtmlTags(utf8(GetParam().input)), utf8(GetParam().expected)) << GetParam().input;
}

// Tags vanish without leaving a space, which is why two neighbouring cells give "ab". Runs of
// white space, including line breaks and &nbsp;, shrink to one space, and the ends are trimmed.
// The text of title and style elements does not count as visible.
INSTANTIATE_TEST_SUITE_P(Cases, StripHtmlTags, ::testing::Values(
    TextCase{"<p>Hello <b>world</b></p>", "Hello world"},
    TextCase{"<html><head><title>T</title><style>p{color:red}</style></head><body>\n  a\n\n b\t</body></html>", "a b"},
    TextCase{"plain text", "plain text"},
    TextCase{"a &amp; b &lt;c&gt;&nbsp;&nbsp;d", "a & b <c> d"},
    TextCase{"<!-- hidden --><p>x</p><!-- y -->", "x"},
    TextCase{"<p>unclosed <b>bold <i>and more", "unclosed bold and more"},
    TextCase{"<table><tr><td>a</td><td>b</td></tr></table>", "ab"},
    TextCase{"<p>Gr\xc3\xbc\xc3\x9f" "e \xf0\x9f\x90\xa6</p>", "Gr\xc3\xbc\xc3\x9f" "e \xf0\x9f\x90\xa6"},
    TextCase{"<frameset><frame src=a></frameset>", ""},
    TextCase{"", ""},
    TextCase{"   ", ""}));

TEST(StripHtmlTagsDepth, DeeplyNestedMarkupDoesNotExhaustTheStack)
{
    // None of the 60000 tags is closed, so a tree built from them unchanged would be that deep,
    // and a walk that recurses per level could run out of stack.
    const QString html = QStringLiteral("<div><span>").repeated(30000) + QStringLiteral("deep");
    EXPECT_EQ(corvane::stripHtmlTags(html), QStringLiteral("deep"));
}

class WithHardBreaks : public ::testing::TestWithParam<TextCase> {};

TEST_P(WithHardBreaks, KeepsSingleLineBreaks)
{
    EXPECT_EQ(corvane::_withHardBreaks(utf8(GetParam().input)), utf8(GetParam().expected)) << GetParam().input;
}

// Two spaces before a line end are Markdown's hard break. They are added only between two lines
// that both hold text: a line of blanks and tabs counts as empty and keeps its paragraph break,
// and the newline at the very end gets none.
INSTANTIATE_TEST_SUITE_P(Cases, WithHardBreaks, ::testing::Values(
    TextCase{"single", "single"},
    TextCase{"", ""},
    TextCase{"a\nb", "a  \nb"},
    TextCase{"a\nb\nc", "a  \nb  \nc"},
    TextCase{"a\n\nb", "a\n\nb"},
    TextCase{"a\n \t\nb", "a\n \t\nb"},
    TextCase{"a\nb\n", "a  \nb\n"},
    TextCase{"\na", "\na"}));

class RenderMarkdown : public ::testing::TestWithParam<TextCase> {};

TEST_P(RenderMarkdown, GitHubFlavouredHtml)
{
    EXPECT_EQ(corvane::renderMarkdownToHtml(utf8(GetParam().input)), utf8(GetParam().expected)) << GetParam().input;
}

// The link filter has to compare the decoded scheme without regard to case: JAVASCRIPT:x and the
// form whose j is a character entity both lose their link and keep their text. Addresses without a
// scheme, such as page.html or //host/x, are treated the same way. Images become links to their
// source, except inside another link, where just the alternative text remains.
INSTANTIATE_TEST_SUITE_P(Cases, RenderMarkdown, ::testing::Values(
    TextCase{"Hello *world* and **you**", "<p>Hello <em>world</em> and <strong>you</strong></p>\n"},
    TextCase{"line one\nline two", "<p>line one<br>\nline two</p>\n"},
    TextCase{"line one\r\nline two\r\n\r\nnext", "<p>line one<br>\nline two</p>\n<p>next</p>\n"},
    TextCase{"para one\n\npara two", "<p>para one</p>\n<p>para two</p>\n"},
    TextCase{"~~gone~~", "<p><del>gone</del></p>\n"},
    TextCase{"see https://example.org/a?b=1", "<p>see <a href=\"https://example.org/a?b=1\">https://example.org/a?b=1</a></p>\n"},
    TextCase{"- [x] done\n- [ ] todo",
             "<ul>\n<li class=\"task-list-item\"><input type=\"checkbox\" class=\"task-list-item-checkbox\" disabled checked>done</li>\n"
             "<li class=\"task-list-item\"><input type=\"checkbox\" class=\"task-list-item-checkbox\" disabled>todo</li>\n</ul>\n"},
    TextCase{"| a | b |\n|---|---|\n| 1 | 2 |",
             "<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>1</td>\n<td>2</td>\n</tr>\n</tbody>\n</table>\n"},
    // Raw HTML from a stranger's plain-text body stays text.
    TextCase{"<script>alert(1)</script>", "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>\n"},
    TextCase{"hi <img src=x onerror=alert(1)> there", "<p>hi &lt;img src=x onerror=alert(1)&gt; there</p>\n"},
    TextCase{"<div>\nblock\n</div>", "<p>&lt;div&gt;<br>\nblock<br>\n&lt;/div&gt;</p>\n"},
    TextCase{"", ""},
    // Nothing loads by itself, and links only go to http, https and mailto.
    TextCase{"![logo](http://tracker.example/p.png)", "<p><a href=\"http://tracker.example/p.png\">logo</a></p>\n"},
    TextCase{"![](https://example.org/a.png \"t\")", "<p><a href=\"https://example.org/a.png\">https://example.org/a.png</a></p>\n"},
    TextCase{"[![alt](http://i.example/a.png)](https://example.org)", "<p><a href=\"https://example.org\">alt</a></p>\n"},
    TextCase{"![x](javascript:alert(1))", "<p>x</p>\n"},
    TextCase{"[click](javascript:alert(1)) [b](JAVASCRIPT:x) [c](&#106;avascript:x)", "<p>click b c</p>\n"},
    TextCase{"[x](data:text/html,hi) <data:text/html,x> [rel](page.html) [p](//host/x)",
             "<p>x data:text/html,x rel p</p>\n"},
    TextCase{"[mail](mailto:a@example.org \"Title\") a@example.org [w](HTTPS://example.org)",
             "<p><a href=\"mailto:a@example.org\" title=\"Title\">mail</a> <a href=\"mailto:a@example.org\">a@example.org</a> "
             "<a href=\"HTTPS://example.org\">w</a></p>\n"}));

// md4c 0.4.8 fills every row to the width of the delimiter row: tables wider than 128
// columns, or with more cells than 200,000 together, are not rendered as tables, so output
// stays proportional to the text.
TEST(RenderMarkdownTables, WiderThan128ColumnsIsNoTable)
{
    // Body rows hold a single "x" however wide the header is, so the missing cells come from the
    // renderer. With 128 columns and 20,000 rows, about 40,000 characters of text would become
    // 2,560,000 cells.
    const auto table = [](int columns, int rows) {
        return QStringLiteral("|a").repeated(columns) + QStringLiteral("|\n") + QStringLiteral("|---").repeated(columns)
            + QStringLiteral("|\n") + QStringLiteral("x\n").repeated(rows);
    };
    // Header cells are written as th, so the count covers the two body rows: 2 * 128 = 256.
    EXPECT_EQ(corvane::renderMarkdownToHtml(table(128, 2)).count(QStringLiteral("<td>")), 2 * 128);
    EXPECT_EQ(corvane::renderMarkdownToHtml(table(100, 1000)).count(QStringLiteral("<td>")), 100 * 1000);
    for (const QString& text : {table(129, 2), table(128, 20'000)}) {
        const QString html = corvane::renderMarkdownToHtml(text);
        EXPECT_FALSE(html.contains(QStringLiteral("<table")));
        // As a plain paragraph, a row "x" plus newline (2 characters) becomes "x", a br tag and a
        // newline (6 characters). That is three times the input, so the factor 4 leaves room for
        // the paragraph tags.
        EXPECT_LT(html.size(), 4 * text.size());
    }
}

TEST(RenderMarkdownLinks, ParagraphsCrowdedWithBareLinksStayText)
{
    const auto links = [](int count, const QString& separator) {
        QStringList lines;
        for (int i = 0; i < count; ++i)
            lines.append(QStringLiteral("https://example.org/%1").arg(i));
        return lines.join(separator);
    };
    const auto anchorCount = [](const QString& html) { return html.count(QStringLiteral("<a href=")); };
    // The limit counts per paragraph: 1000 bare links still become anchors, while one more turns
    // them all back into text. A single newline does not end a paragraph, but a line holding just
    // a space does, so the third call has 1001 paragraphs with one link apiece.
    EXPECT_EQ(anchorCount(corvane::renderMarkdownToHtml(links(1000, QStringLiteral(" ")))), 1000);
    EXPECT_EQ(anchorCount(corvane::renderMarkdownToHtml(links(1001, QStringLiteral("\n")))), 0);
    EXPECT_EQ(anchorCount(corvane::renderMarkdownToHtml(links(1001, QStringLiteral("\n \n")))), 1001);
    // Angle-bracket autolinks do not depend on the bare-link extension.
    const QString crowded = links(1001, QStringLiteral(" ")) + QStringLiteral(" <https://example.org/kept>");
    EXPECT_EQ(anchorCount(corvane::renderMarkdownToHtml(crowded)), 1);
}

struct SizeCase {
    qint64 bytes;
    const char* expected;
};

TEST(FormatFileSize, UnitsAndDecimals)
{
    // The unit follows from the byte count before rounding: 1048575 is one byte short of a
    // megabyte, so it stays in KB and its 1023.999 rounds to 1024.0. GB is the largest unit used
    // here, so 5120 of them are not carried further.
    for (const SizeCase c : {SizeCase{0, "0 B"}, SizeCase{512, "512 B"}, SizeCase{1023, "1023 B"}, SizeCase{1024, "1.0 KB"},
                             SizeCase{1536, "1.5 KB"}, SizeCase{1048575, "1024.0 KB"}, SizeCase{1048576, "1.0 MB"},
                             SizeCase{5368709120, "5.0 GB"}, SizeCase{5497558138880, "5120.0 GB"}})
        EXPECT_EQ(corvane::formatFileSize(c.bytes), QString::fromLatin1(c.expected)) << c.bytes;
}

// Reads a time written without a zone suffix, which gives local time. A failed parse is reported
// through EXPECT and yields an invalid DateTime, because gtest's ASSERT macros cannot be used in a
// function that returns a value.
DateTime local(const char* iso)
{
    const auto parsed = DateTime::parseIso8601(QString::fromLatin1(iso));
    EXPECT_TRUE(parsed.has_value()) << iso;
    return parsed.value_or(DateTime());
}

TEST(FormatMessageDate, TodayWeekdayOrDate)
{
    const DateTime now = local("2026-03-05T14:07:09.123");  // a Thursday
    // The choice goes by calendar day, not by elapsed hours. Today or later shows the clock time,
    // and the six days before show the weekday: 27 February is six days back, 26 February is seven
    // and gets a date. The year is added when it differs from that of "now".
    for (const TextCase c : {TextCase{"2026-03-05T14:02:09", "14:02"},   // five minutes ago
                             TextCase{"2026-03-05T00:00:00", "00:00"},
                             TextCase{"2026-03-06T09:05:00", "09:05"},   // tomorrow
                             TextCase{"2027-01-01T23:59:00", "23:59"},   // far future
                             TextCase{"2026-03-04T23:59:59", "Wed"},
                             TextCase{"2026-02-27T10:00:00", "Fri"},
                             TextCase{"2026-02-26T14:07:09.123", "Feb 26"},  // exactly seven days ago
                             TextCase{"2026-01-05T08:00:00", "Jan 5"},
                             TextCase{"2019-03-05T10:00:00", "Mar 5, 2019"}})
        EXPECT_EQ(corvane::formatMessageDate(local(c.input), now), utf8(c.expected)) << c.input;

    // The message time is brought into the local zone first, so the UTC form of the same instant
    // shows the same clock time.
    EXPECT_EQ(corvane::formatMessageDate(now.toUtc(), now), QStringLiteral("14:07"));
    EXPECT_EQ(corvane::formatMessageDate(DateTime(), now), QString());
}

struct DetailedCase {
    const char* input;
    const char* absolute;
    const char* relative;  // nullptr: none
};

TEST(FormatMessageDateDetailed, AbsoluteAndTodaysAge)
{
    const DateTime now = local("2026-03-05T14:07:09");
    // Hours are cut off, not rounded: 09:05:00 to 14:07:09 is 5 h 2 min 9 s and gives 5, and 59
    // min 59 s is still less than one hour. A time later today has a negative age and gets the
    // same wording. Yesterday has no age, even when it is close.
    for (const DetailedCase c : {DetailedCase{"2026-03-05T09:05:00", "5 Mar 2026, 09:05", "5 hours ago"},
                                 DetailedCase{"2026-03-05T13:07:09", "5 Mar 2026, 13:07", "1 hour ago"},
                                 DetailedCase{"2026-03-05T13:07:10", "5 Mar 2026, 13:07", "less than 1 hour ago"},
                                 DetailedCase{"2026-03-05T18:00:00", "5 Mar 2026, 18:00", "less than 1 hour ago"},
                                 DetailedCase{"2026-03-04T23:59:00", "4 Mar 2026, 23:59", nullptr},
                                 DetailedCase{"2025-12-31T00:01:00", "31 Dec 2025, 00:01", nullptr}}) {
        // A null pointer must become nullopt here, since passing it through utf8 would give an
        // optional that holds an empty string.
        const DetailedMessageDate expected{utf8(c.absolute),
                                           c.relative ? std::optional<QString>(utf8(c.relative)) : std::nullopt};
        EXPECT_EQ(corvane::formatMessageDateDetailed(local(c.input), now), expected) << c.input;
    }
}

// Runs the body with the process's local zone set to `zone`, restoring it afterwards.
class LocalZone {
public:
    // The members are initialised before the body runs, so the old value is read before it is
    // overwritten. m_hadOld keeps an unset TZ apart from an empty one, which mean different things
    // to the C library.
    explicit LocalZone(const char* zone) : m_old(qgetenv("TZ")), m_hadOld(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        // The C library keeps its own copy of the zone, and tzset makes it read TZ again.
        tzset();
    }
    // Runs on every way out of the test, including the skip, so later tests in the process do not
    // inherit the zone.
    ~LocalZone()
    {
        if (m_hadOld)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_old;
    bool m_hadOld;
};

TEST(FormatMessageDate, ADayShortenedByDaylightSavingIsStillADay)
{
    // The guard needs a name: an unnamed temporary would be destroyed at the end of this statement
    // and restore the zone at once.
    const LocalZone sydney("Australia/Sydney");
    // Clocks went forward on Sunday 4 October 2026: that day had 23 hours.
    const DateTime sundayNoon = local("2026-10-04T12:00:00");
    // Tells whether the zone took effect. Noon after the change is 11 hours ahead of UTC, and
    // without zone data the offset would be another one.
    if (sundayNoon.toQDateTime().offsetFromUtc() != 11 * 3600)
        GTEST_SKIP() << "the Australia/Sydney zone is not available";
    // From Sunday's midnight to Monday's is 23 hours, so dividing elapsed time by 24 hours would
    // give 0 days and show a clock time.
    EXPECT_EQ(corvane::formatMessageDate(sundayNoon, local("2026-10-05T09:00:00")), QStringLiteral("Sun"));
    // Seven calendar days, but just 167 hours between the midnights; dividing by 24 would give 6
    // and show a weekday.
    EXPECT_EQ(corvane::formatMessageDate(local("2026-09-28T12:00:00"), local("2026-10-05T09:00:00")), QStringLiteral("Sep 28"));
    // The message is passed as UTC and must still land on the local day. From 12:00 to 15:30 is
    // three and a half hours, cut to 3.
    EXPECT_EQ(corvane::formatMessageDateDetailed(sundayNoon.toUtc(), local("2026-10-04T15:30:00")).relative,
              QStringLiteral("3 hours ago"));
}

} // namespace
