// Bodies from strangers: Markdown rendering of plain-text bodies and the visible text of
// HTML bodies must survive any input (sanitizers watch memory and undefined behaviour), and
// rendered Markdown never carries a live tag from the input.

#include "model/display.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const QString html = corvane::renderMarkdownToHtml(text);
    if (html.contains(QLatin1String("<script"), Qt::CaseInsensitive)) {
        std::fprintf(stderr, "raw HTML passed through the Markdown renderer\n");
        std::abort();
    }
    const QString visible = corvane::stripHtmlTags(text);
    if (visible != visible.trimmed()) {
        std::fprintf(stderr, "visible text is not trimmed\n");
        std::abort();
    }
    (void)corvane::stripHtmlTags(html);
    (void)corvane::_withHardBreaks(text);
    (void)corvane::displayName(text);
    return 0;
}
