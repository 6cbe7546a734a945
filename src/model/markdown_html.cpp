#include "model/display.h"

#include <md4c-html.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace corvane {
namespace {

// GitHub flavour, with raw HTML turned off: a plain-text body from a stranger must never
// become live markup (scripts, forms, tracking images) when shown or forwarded as HTML.
constexpr unsigned kParserFlags = MD_DIALECT_GITHUB | MD_FLAG_NOHTML;

// md4c resolves each bare "scheme://" or "www." autolink with work proportional to the
// autolinks before it in the same paragraph, so one paragraph of tens of thousands of them
// takes seconds to minutes. Text with a paragraph that crowded is rendered without bare
// autolinks (angle-bracket autolinks and e-mail addresses still link).
constexpr int kMaxBareLinksPerParagraph = 1000;
constexpr unsigned kCrowdedParserFlags
    = kParserFlags & ~static_cast<unsigned>(MD_FLAG_PERMISSIVEURLAUTOLINKS | MD_FLAG_PERMISSIVEWWWAUTOLINKS);

bool startsWithWww(const char* p, const char* end)
{
    if (end - p < 4)
        return false;
    for (int i = 0; i < 3; ++i) {
        if (p[i] != 'w' && p[i] != 'W')
            return false;
    }
    return p[3] == '.';
}

// Counts bare-link openers per run of lines between blank lines. A paragraph never spans a
// blank line, so no paragraph holds more openers than its run.
bool hasCrowdedParagraph(const QByteArray& markdown)
{
    const char* p = markdown.constData();
    const char* const end = p + markdown.size();
    int openers = 0;
    bool lineBlank = true;
    for (; p < end; ++p) {
        const char c = *p;
        if (c == '\n') {
            if (lineBlank)
                openers = 0;
            lineBlank = true;
            continue;
        }
        if (c != ' ' && c != '\t' && c != '\r')
            lineBlank = false;
        if ((c == ':' && end - p >= 3 && p[1] == '/' && p[2] == '/') || ((c == 'w' || c == 'W') && startsWithWww(p, end))) {
            if (++openers > kMaxBareLinksPerParagraph)
                return true;
        }
    }
    return false;
}

// md4c 0.4.8 gives every row of a table as many cells as its delimiter row has columns, so
// one wide delimiter row over many short lines renders to output that grows with their
// product (48 KB of text, hundreds of MB of HTML). Like later md4c, tables are limited to
// 128 columns; and since 128 cells for every short line still multiply the text by several
// hundred, the cells all tables could have together are limited too. Text past either
// limit is rendered without tables.
constexpr qsizetype kMaxTableColumns = 128;
constexpr qint64 kMaxTableCells = 200'000;

// An upper bound of the cells of the tables in `markdown`: a line that could be a delimiter
// row (pipes, dashes, colons and blanks) gives every following line up to a blank line as
// many cells as its columns (one more than its pipes, leading and trailing pipes aside).
bool tablesTooLarge(const QByteArray& markdown)
{
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    qint64 cells = 0;
    qsizetype columns = 0;  // of the widest delimiter row since the last blank line
    const char* p = markdown.constData();
    const char* const end = p + markdown.size();
    while (p < end) {
        const auto* newline = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* first = p;
        const char* last = newline ? newline : end;
        p = newline ? newline + 1 : end;
        while (first < last && isBlank(*first))
            ++first;
        while (last > first && isBlank(last[-1]))
            --last;
        if (first == last) {
            columns = 0;
            continue;
        }
        const bool delimiterRow = std::memchr(first, '|', size_t(last - first)) && std::memchr(first, '-', size_t(last - first))
            && std::all_of(first, last, [&](char c) { return c == '|' || c == '-' || c == ':' || isBlank(c); });
        if (delimiterRow) {
            const qsizetype edges = qsizetype(*first == '|') + qsizetype(last - first > 1 && last[-1] == '|');
            columns = std::max(columns, qsizetype(std::count(first, last, '|')) - edges + 1);
            if (columns > kMaxTableColumns)
                return true;
        }
        cells += columns;
        if (cells > kMaxTableCells)
            return true;
    }
    return false;
}

bool startsWith(QByteArrayView text, qsizetype at, QByteArrayView prefix)
{
    return text.size() - at >= prefix.size() && text.sliced(at, prefix.size()) == prefix;
}

bool isLinkTarget(QByteArrayView url)
{
    for (const QByteArrayView scheme : {QByteArrayView("http://"), QByteArrayView("https://"), QByteArrayView("mailto:")}) {
        if (url.size() >= scheme.size() && url.first(scheme.size()).compare(scheme, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Rendered text must never fetch anything by itself, nor carry links that run or embed
// something: images become links to their address, and links (images included) whose
// address is not http, https or mailto become their text. With raw HTML off, every tag in
// md4c's output is one it wrote, in fixed forms whose attribute values never hold a double
// quote (URLs are percent-escaped, other text HTML-escaped):
//   <a href="URL"[ title="TITLE"]> ... </a>
//   <img src="URL" alt="ALT"[ title="TITLE"]>
// Links never nest; an image inside a link becomes its alt text (or its address as text).
QByteArray withSafeLinks(const QByteArray& html)
{
    const QByteArrayView in(html);
    QByteArray out;
    out.reserve(html.size());
    std::vector<bool> openLinks;  // whether each open <a> was kept
    const auto quotedUntil = [&](qsizetype from) {
        const qsizetype quote = in.indexOf('"', from);
        return quote < 0 ? in.size() : quote;
    };
    qsizetype at = 0;
    while (at < in.size()) {
        const qsizetype tag = in.indexOf('<', at);
        if (tag < 0) {
            out.append(in.sliced(at));
            break;
        }
        out.append(in.sliced(at, tag - at));
        const qsizetype tagEnd = in.indexOf('>', tag);
        const qsizetype next = tagEnd < 0 ? in.size() : tagEnd + 1;
        if (startsWith(in, tag, "<a href=\"")) {
            const qsizetype urlStart = tag + 9;
            const bool keep = isLinkTarget(in.sliced(urlStart, quotedUntil(urlStart) - urlStart));
            openLinks.push_back(keep);
            if (keep)
                out.append(in.sliced(tag, next - tag));
        } else if (startsWith(in, tag, "</a>")) {
            const bool kept = openLinks.empty() || openLinks.back();
            if (!openLinks.empty())
                openLinks.pop_back();
            if (kept)
                out.append("</a>");
        } else if (startsWith(in, tag, "<img src=\"")) {
            const qsizetype urlStart = tag + 10;
            const qsizetype urlEnd = quotedUntil(urlStart);
            const QByteArrayView url = in.sliced(urlStart, urlEnd - urlStart);
            QByteArrayView alt;
            if (startsWith(in, urlEnd, "\" alt=\"")) {
                const qsizetype altStart = urlEnd + 7;
                alt = in.sliced(altStart, quotedUntil(altStart) - altStart);
            }
            const QByteArrayView text = alt.isEmpty() ? url : alt;
            if (openLinks.empty() && isLinkTarget(url))
                out.append("<a href=\"").append(url).append("\">").append(text).append("</a>");
            else
                out.append(text);
        } else {
            out.append(in.sliced(tag, next - tag));
        }
        at = next;
    }
    return out;
}

void appendOutput(const MD_CHAR* data, MD_SIZE size, void* userdata)
{
    static_cast<QByteArray*>(userdata)->append(data, static_cast<qsizetype>(size));
}

// Mail often uses CR LF line ends; the hard-break pass works on LF alone.
QString withUnixLineEnds(const QString& text)
{
    if (!text.contains(u'\r'))
        return text;
    QString normalised = text;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalised.replace(u'\r', u'\n');
    return normalised;
}

bool isBlank(QStringView line)
{
    return line.trimmed().isEmpty();
}

} // namespace

QString _withHardBreaks(const QString& text)
{
    const QList<QStringView> lines = QStringView(text).split(u'\n');
    QString result;
    result.reserve(text.size() + text.size() / 8);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            result += u'\n';
        result += lines[i];
        if (i + 1 < lines.size() && !isBlank(lines[i]) && !isBlank(lines[i + 1]))
            result += QLatin1String("  ");
    }
    return result;
}

QString renderMarkdownToHtml(const QString& text)
{
    const QByteArray markdown = _withHardBreaks(withUnixLineEnds(text)).toUtf8();
    QByteArray html;
    html.reserve(markdown.size() + markdown.size() / 4 + 16);
    unsigned flags = hasCrowdedParagraph(markdown) ? kCrowdedParserFlags : kParserFlags;
    if (tablesTooLarge(markdown))
        flags &= ~static_cast<unsigned>(MD_FLAG_TABLES);
    const int status = md_html(markdown.constData(), static_cast<MD_SIZE>(markdown.size()), appendOutput, &html, flags, 0);
    if (status != 0)  // only on running out of memory: show the text, escaped
        return QStringLiteral("<p>") + text.toHtmlEscaped() + QStringLiteral("</p>\n");
    return QString::fromUtf8(withSafeLinks(html));
}

} // namespace corvane
