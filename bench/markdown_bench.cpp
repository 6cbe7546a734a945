// Rendering stays linear in the input: Markdown of plain-text bodies and the text of HTML
// bodies, fed with growing pathological inputs (deep nesting, unclosed brackets and
// emphasis, wide tables over many lines, misnested tags). Each family reports its
// complexity fit; "(1)N" is linear.
//
//   bench_markdown --benchmark_filter=Markdown
//   bench_markdown --benchmark_filter=HtmlText

#include "model/display.h"

#include <benchmark/benchmark.h>

#include <QString>

namespace {

// Repeats `unit` until the text holds `bytes` characters.
QString repeatedTo(const char* unit, qint64 bytes)
{
    const QString piece = QString::fromLatin1(unit);
    return piece.repeated(std::max<qint64>(1, bytes / piece.size()));
}

void Markdown(benchmark::State& state, const char* unit)
{
    const QString text = repeatedTo(unit, state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(corvane::renderMarkdownToHtml(text));
    state.SetComplexityN(text.size());
    state.SetBytesProcessed(state.iterations() * text.size());
}

// One table row `columns` wide, then short lines up to `bytes`: md4c 0.4.8 fills every line
// below it to the full width, so without the 128-column bound the output grows with
// columns x lines.
void MarkdownWideTable(benchmark::State& state, int columns)
{
    const QString head = QStringLiteral("|a").repeated(columns) + QStringLiteral("|\n") + QStringLiteral("|---").repeated(columns)
        + QStringLiteral("|\n");
    const QString text = head + repeatedTo("x\n", std::max<qint64>(2, state.range(0) - head.size()));
    for (auto _ : state)
        benchmark::DoNotOptimize(corvane::renderMarkdownToHtml(text));
    state.SetComplexityN(text.size());
    state.SetBytesProcessed(state.iterations() * text.size());
}

void HtmlText(benchmark::State& state, const char* unit)
{
    const QString html = repeatedTo(unit, state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(corvane::stripHtmlTags(html));
    state.SetComplexityN(html.size());
    state.SetBytesProcessed(state.iterations() * html.size());
}

#define CORVANE_LINEAR_BENCH(function, name, unit)                                                  \
    BENCHMARK_CAPTURE(function, name, unit)                                                       \
        ->RangeMultiplier(10)                                                                     \
        ->Range(10'000, 1'000'000)                                                                \
        ->Unit(benchmark::kMillisecond)                                                           \
        ->Complexity(benchmark::oN)

CORVANE_LINEAR_BENCH(Markdown, ordinary_prose, "Some *emphasis*, a [link](https://example.org) and `code`.\n");
CORVANE_LINEAR_BENCH(Markdown, nested_emphasis, "*a **b ***c ");
CORVANE_LINEAR_BENCH(Markdown, unclosed_emphasis, "*_a");
CORVANE_LINEAR_BENCH(Markdown, open_brackets, "[");
CORVANE_LINEAR_BENCH(Markdown, nested_links, "[a](");
CORVANE_LINEAR_BENCH(Markdown, bracket_pairs, "[]");
CORVANE_LINEAR_BENCH(Markdown, image_openers, "![a");
CORVANE_LINEAR_BENCH(Markdown, backtick_runs, "`a``b");
CORVANE_LINEAR_BENCH(Markdown, angle_autolinks, "<a:");
CORVANE_LINEAR_BENCH(Markdown, nested_quotes, ">");
CORVANE_LINEAR_BENCH(Markdown, nested_lists, "- ");
CORVANE_LINEAR_BENCH(Markdown, table_cells, "|a");
CORVANE_LINEAR_BENCH(Markdown, strikethrough_runs, "~~a~");
CORVANE_LINEAR_BENCH(Markdown, www_links_in_one_word, "www.a.b_");
CORVANE_LINEAR_BENCH(Markdown, crowded_bare_links, "http://a.b ");
CORVANE_LINEAR_BENCH(Markdown, bare_links_per_line, "www.a.b\n");
CORVANE_LINEAR_BENCH(Markdown, raw_html, "<a b='");
CORVANE_LINEAR_BENCH(Markdown, entity_like, "&#x");
CORVANE_LINEAR_BENCH(Markdown, short_lines, "a\n");
CORVANE_LINEAR_BENCH(MarkdownWideTable, table_128_columns, 128);
CORVANE_LINEAR_BENCH(MarkdownWideTable, table_200_columns, 200);
CORVANE_LINEAR_BENCH(MarkdownWideTable, table_5000_columns, 5000);

CORVANE_LINEAR_BENCH(HtmlText, ordinary_markup, "<p>Hello <b>world</b>, <a href=\"https://example.org\">link</a></p>\n");
CORVANE_LINEAR_BENCH(HtmlText, nested_divs, "<div>");
CORVANE_LINEAR_BENCH(HtmlText, nested_div_span, "<div><span>");
CORVANE_LINEAR_BENCH(HtmlText, nested_formatting, "<i><b>");
CORVANE_LINEAR_BENCH(HtmlText, reopened_formatting, "<p><b id=1></p>x");
CORVANE_LINEAR_BENCH(HtmlText, misnested_anchor, "<a>x<b>");
CORVANE_LINEAR_BENCH(HtmlText, foreign_breakout, "<svg><div></svg>");
CORVANE_LINEAR_BENCH(HtmlText, ignored_end_tags, "<div></span>");
CORVANE_LINEAR_BENCH(HtmlText, nested_tables, "<table><td>");
CORVANE_LINEAR_BENCH(HtmlText, unclosed_paragraphs, "<p>x");

} // namespace

BENCHMARK_MAIN();
