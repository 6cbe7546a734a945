#include "model/display.h"

#include <md4c-html.h>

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
    const unsigned flags = hasCrowdedParagraph(markdown) ? kCrowdedParserFlags : kParserFlags;
    const int status = md_html(markdown.constData(), static_cast<MD_SIZE>(markdown.size()), appendOutput, &html, flags, 0);
    if (status != 0)  // only on running out of memory: show the text, escaped
        return QStringLiteral("<p>") + text.toHtmlEscaped() + QStringLiteral("</p>\n");
    return QString::fromUtf8(html);
}

} // namespace corvane
