// HTML bodies of received mail rewritten into what the reading pane shows.

#include "mail/html/html_body.h"

#include <gtest/gtest.h>

using corvane::HtmlBodyOptions;
using corvane::rewriteHtmlBody;

namespace {

// The rewritten document after its fixed opening (charset and page policy).
QString shown(const QString& html)
{
    // Searches for the end of the tag from the policy's name onwards, because the charset tag
    // before it ends in the same two characters. What remains starts with the content of the head,
    // so a document without any begins with "</head>".
    const QString policyEnd = QStringLiteral("\">");
    const qsizetype policy = html.indexOf(QLatin1String("Content-Security-Policy"));
    const qsizetype from = html.indexOf(policyEnd, policy) + policyEnd.size();
    return html.sliced(from).chopped(QLatin1String("</html>").size());
}

// One mail body with the exact document it has to become. The last field says whether the reader
// should be told that remote content was held back; removed scripts, forms and local file
// addresses do not count as such.
struct Case {
    const char* what;
    const char* input;
    bool allowRemote;
    const char* expected;  // head content, then the body
    bool blocked;
};

// The expected texts are what a parsed and rewritten document looks like, not the input with
// pieces cut out: attribute values get double quotes, a table gains its tbody, and the closing
// tags are complete. Images show the order of rules for their size: with width="300" and an inline
// width of 120px the result is 120px, while an inline width of 50% gives no width at all and does
// not fall back to the attribute's 80.
const Case kCases[] = {
    {"scripts go", "<p>Hi<script>alert(1)</script></p>", false, "</head><body><p>Hi</p></body>", false},
    {"event handlers and javascript: links go",
     "<a href=\"javascript:alert(1)\" onclick=\"x()\" OnMouseOver=\"y()\" title=\"t\">go</a>", false,
     "</head><body><a title=\"t\">go</a></body>", false},
    {"javascript: hidden by a tab, an entity and blanks", "<a href=\" java&#9;script:alert(1)\">x</a>", false,
     "</head><body><a>x</a></body>", false},
    {"forms, controls, frames, objects and embeds go, form text stays",
     "<form action=\"https://e.example/x\"><input name=a>Text<button>b</button></form>"
     "<iframe src=\"https://e.example\"></iframe><object data=\"x\"></object><embed src=\"y\">",
     false, "</head><body>Text</body>", false},
    {"SVG goes with what it could run or load",
     "<svg><script>alert(1)</script><image href=\"https://e.example/t.png\"/></svg>ok", false,
     "</head><body>ok</body>", false},
    {"zero-size text without child elements goes; with one it stays",
     "<span style=\"font-size:0px\">hidden</span><span style=\"FONT-SIZE: 0\">x<b>shown</b></span>", false,
     "</head><body><span style=\"FONT-SIZE: 0\">x<b>shown</b></span></body>", false},
    {"image size from the inline style before the attributes",
     "<img src=\"data:image/png;base64,AA\" width=\"300\" height=\"10\" style=\"width: 120px; height:40 px\" "
     "alt=\"logo\" onerror=\"x()\">",
     false,
     "</head><body><img src=\"data:image/png;base64,AA\" alt=\"logo\" "
     "style=\"vertical-align:middle;width:120px;height:40px\"></body>",
     false},
    {"a percentage width is no width; a bare number is pixels",
     "<img src=\"data:,\" style=\"width:50%\" width=\"80\" height=\"30\">", false,
     "</head><body><img src=\"data:,\" style=\"vertical-align:middle;height:30px\"></body>", false},
    {"an image without a source shows nothing", "<p><img alt=\"x\"><img src=\" \"></p>", false,
     "</head><body><p></p></body>", false},
    {"a remote image is an empty box of its size until allowed",
     "<img src=\"https://tracker.example/p.gif\" width=\"1\" height=\"1\" alt=\"\">", false,
     "</head><body><span role=\"img\" aria-label=\"\" "
     "style=\"vertical-align:middle;width:1px;height:1px;display:inline-block\"></span></body>",
     true},
    {"a remote image loads once allowed", "<img src=\"//tracker.example/p.gif\">", true,
     "</head><body><img src=\"https://tracker.example/p.gif\" style=\"vertical-align:middle\"></body>", false},
    {"CSS url() blocked, the rest of the declaration kept",
     "<div style=\"background:url('http://e.example/a.png') no-repeat; color:red\">x</div>", false,
     "</head><body><div style=\"background:none no-repeat; color:red\">x</div></body>", true},
    {"CSS url() spelled with an escape or a comment",
     "<div style=\"background-image:u\\72l(https://e.example/b.png)\">x</div>"
     "<i style=\"background:/**/URL( https://e.example/c.png )\">y</i>",
     false,
     "</head><body><div style=\"background-image:none\">x</div><i style=\"background: none\">y</i></body>", true},
    {"style sheets: @import blocked, data: kept, no tag inside",
     "<style>@import \"https://e.example/s.css\"; p{background:url(data:image/gif;base64,R0)} "
     "a::after{content:\"<\\/style>\"}</style>",
     false,
     "<style>@import \"\"; p{background:url(\"data:image/gif;base64,R0\")} a::after{content:\"\\3c \\/style>\"}</style>"
     "</head><body></body>",
     true},
    {"a namespace URI is no remote content; the rule after it is",
     "<style>@NameSpace svg url(http://www.w3.org/2000/svg);p{background:url(http://e.example/p.png)}</style>", false,
     "<style>@NameSpace svg url(http://www.w3.org/2000/svg);p{background:none}</style></head><body></body>", true},
    {"background attributes and remote style sheets blocked",
     "<link rel=stylesheet href=\"https://e.example/s.css\"><table background=\"https://e.example/bg.png\">"
     "<tr><td>x</td></tr></table>",
     false, "</head><body><table><tbody><tr><td>x</td></tr></tbody></table></body>", true},
    {"remote style sheet kept once allowed, other links never",
     "<link rel=\"icon\" href=\"https://e.example/i.png\"><link rel=\"StyleSheet\" href=\"https://e.example/s.css\">",
     true, "<link rel=\"stylesheet\" href=\"https://e.example/s.css\"></head><body></body>", false},
    {"file: and UNC sources never load, even when remote content is allowed",
     "<img src=\"file:///etc/passwd\"><img src=\"\\\\host\\share\\a.png\">"
     "<div style=\"background:url(file:///c:/x)\" background=\"C:\\x.png\">x</div><a href=\"file:///etc\">f</a>",
     true,
     "</head><body><span role=\"img\" style=\"vertical-align:middle;display:inline-block\"></span>"
     "<span role=\"img\" style=\"vertical-align:middle;display:inline-block\"></span>"
     "<div style=\"background:none\">x</div><a>f</a></body>",
     false},
    {"meta refresh and base go; relative and in-page links stay",
     "<head><base href=\"https://e.example/\"><meta http-equiv=\"refresh\" content=\"0;url=https://e.example\">"
     "<title>T</title></head><a href=\"#s2\">to</a><a href=\"page\">p</a><h2 id=\"s2\">S</h2>",
     false, "<title>T</title></head><body><a href=\"#s2\">to</a><a href=\"page\">p</a><h2 id=\"s2\">S</h2></body>",
     false},
    {"text and attributes escaped, comments dropped",
     "<p title='a\"b&amp;'>1 &lt; 2 &amp; <b>3</b>&nbsp;</p><!-- <script>x</script> --><xmp><i></xmp>", false,
     "</head><body><p title=\"a&quot;b&amp;\">1 &lt; 2 &amp; <b>3</b>&nbsp;</p><pre>&lt;i&gt;</pre></body>", false},
};

TEST(HtmlBodyTest, RewritesHostileAndOrdinaryBodies)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // New options for each case, so that permission for remote content does not leak into the
        // next one. No resolver for content ids is set here; the next test covers that.
        HtmlBodyOptions options;
        options.allowRemoteContent = c.allowRemote;
        const auto result = rewriteHtmlBody(QString::fromUtf8(c.input), options);
        EXPECT_EQ(shown(result.html).toStdString(), c.expected);
        // Checked apart from the text, because the two can differ: a file: image becomes the same
        // kind of empty box as a blocked remote one, but leaves this flag false.
        EXPECT_EQ(result.remoteContentBlocked, c.blocked);
    }
}

TEST(HtmlBodyTest, ContentIdsResolveThroughTheCallerAndThePagePolicyFollows)
{
    HtmlBodyOptions options;
    // The id is registered without angle brackets, while the mail below writes it as %3Clogo@x%3E,
    // which is <logo@x> in percent encoding. Decoding and stripping both have to happen before the
    // lookup. The second image checks that the scheme is recognised in capitals.
    options.resolveContentId = corvane::contentIdMap({{QStringLiteral("logo@x"), QStringLiteral("corvane-part:1")}});
    const auto result = rewriteHtmlBody(QStringLiteral("<img src=\"cid:%3Clogo@x%3E\"><img src=\"CID:missing\">"), options);
    EXPECT_EQ(shown(result.html).toStdString(),
              "</head><body><img src=\"corvane-part:1\" style=\"vertical-align:middle\">"
              "<span role=\"img\" style=\"vertical-align:middle;display:inline-block\"></span></body>");
    // An id without a match shows an empty box, but it is a missing part of the mail and not
    // remote content, so the reader is not offered to load it.
    EXPECT_FALSE(result.remoteContentBlocked);
    // The page policy has to admit the scheme that the resolver returned, or the page would refuse
    // the image even though its address was rewritten correctly. With remote content off, "https:"
    // may not appear anywhere in the document, policy included.
    EXPECT_TRUE(result.html.contains(QLatin1String("img-src data: corvane-part:;")));
    EXPECT_FALSE(result.html.contains(QLatin1String("https:")));

    options.allowRemoteContent = true;
    // Rewriting the addresses is not enough once remote content is allowed; the policy has to open
    // for both web schemes too.
    EXPECT_TRUE(rewriteHtmlBody(QStringLiteral("x"), options).html.contains(QLatin1String("img-src data: https: http:")));
}

TEST(HtmlBodyTest, InlineStylesAndPixelLengths)
{
    // Names are trimmed and compared without case, and the last declaration wins, so "Width :
    // 10px" gives way to "WIDTH:12px". The empty declaration, "broken" without a colon, "color:"
    // without a value and ":x" without a name are all dropped, which leaves two entries.
    const auto style = corvane::_parseInlineStyle(u" Width : 10px ;; broken; color:; :x; WIDTH:12px ; font-size:0");
    EXPECT_EQ(style.size(), 2);
    EXPECT_EQ(style.value(QStringLiteral("width")), QStringLiteral("12px"));
    EXPECT_EQ(style.value(QStringLiteral("font-size")), QStringLiteral("0"));

    // A plain number and one with px mean the same, with blanks allowed around and between.
    // Percentages, words and negative numbers give no length. "inf" is listed because Qt's number
    // parser accepts it as a valid double, so it has to be turned away separately.
    const struct {
        const char* text;
        std::optional<double> pixels;
    } lengths[] = {{"300", 300}, {"300px", 300}, {" 300 px ", 300}, {"12.5px", 12.5}, {"50%", std::nullopt},
                   {"auto", std::nullopt}, {"-5", std::nullopt}, {"inf", std::nullopt}, {"", std::nullopt}};
    for (const auto& l : lengths)
        EXPECT_EQ(corvane::_parsePixelLength(QString::fromUtf8(l.text)), l.pixels) << l.text;
    // An absent attribute is passed as no value and gives no length, just like an empty one.
    EXPECT_EQ(corvane::_parsePixelLength(std::nullopt), std::nullopt);
}

} // namespace
