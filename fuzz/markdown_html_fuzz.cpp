// Bodies from strangers: Markdown rendering of plain-text bodies and the visible text of
// HTML bodies must survive any input (sanitizers watch memory and undefined behaviour), and
// rendered Markdown never carries a live tag from the input, never loads anything by itself
// (no image, no src) and links only to http, https and mailto addresses.

#include "model/display.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "markdown_html invariant broken: %s\n", what);
        std::abort();
    }
}

bool isAllowedLink(QStringView url)
{
    return url.startsWith(u"http://", Qt::CaseInsensitive) || url.startsWith(u"https://", Qt::CaseInsensitive)
        || url.startsWith(u"mailto:", Qt::CaseInsensitive);
}

void checkRendered(const QString& html)
{
    check(!html.contains(QLatin1String("<script"), Qt::CaseInsensitive), "raw HTML passed through");
    check(!html.contains(QLatin1String("<img"), Qt::CaseInsensitive), "an image loads by itself");
    // Text never holds "<" unescaped, so every "<" opens a tag.
    for (qsizetype at = html.indexOf(u'<'); at >= 0; at = html.indexOf(u'<', at + 1)) {
        const qsizetype end = html.indexOf(u'>', at);
        const QStringView tag = QStringView(html).sliced(at, (end < 0 ? html.size() : end) - at);
        check(!tag.contains(QLatin1String(" src="), Qt::CaseInsensitive), "an element loads by itself");
        const qsizetype href = tag.indexOf(QLatin1String(" href=\""));
        if (href >= 0)
            check(isAllowedLink(tag.sliced(href + 7)), "link to something other than http, https, mailto");
    }
    check(html.count(QLatin1String("<a ")) == html.count(QLatin1String("</a>")), "links are closed");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const QString html = corvane::renderMarkdownToHtml(text);
    checkRendered(html);
    const QString visible = corvane::stripHtmlTags(text);
    check(visible == visible.trimmed(), "visible text is not trimmed");
    (void)corvane::stripHtmlTags(html);
    (void)corvane::_withHardBreaks(text);
    (void)corvane::displayName(text);
    return 0;
}
