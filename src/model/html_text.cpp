#include "model/display.h"

#include "model/html_nesting_guard.h"

#include <gumbo.h>

#include <memory>
#include <vector>

namespace corvane {
namespace {

struct GumboOutputDeleter {
    const GumboOptions* options;
    void operator()(GumboOutput* output) const { gumbo_destroy_output(options, output); }
};

GumboOptions parseOptions()
{
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;  // we never look at parse errors; do not collect them
    return options;
}

const GumboNode* findBody(const GumboNode* html)
{
    if (!html || html->type != GUMBO_NODE_ELEMENT)
        return nullptr;
    const GumboVector& children = html->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY)
            return child;
    }
    return nullptr;
}

// The DOM text content of `root`: its text nodes in document order. Walked with an explicit
// stack, because hostile mail can nest elements far deeper than the call stack allows.
QByteArray textContent(const GumboNode* root)
{
    QByteArray text;
    std::vector<const GumboNode*> stack{root};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_WHITESPACE:
            text.append(node->v.text.text);
            break;
        case GUMBO_NODE_ELEMENT: {
            const GumboVector& children = node->v.element.children;
            for (unsigned i = children.length; i > 0; --i)
                stack.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
            break;
        }
        default:  // comments, and template contents (not part of the text content)
            break;
        }
    }
    return text;
}

bool isWhiteSpace(QChar c)
{
    return c.isSpace() || c == QChar(0xFEFF);
}

QString collapseWhiteSpace(const QString& text)
{
    QString result;
    result.reserve(text.size());
    bool pendingSpace = false;
    for (const QChar c : text) {
        if (isWhiteSpace(c)) {
            pendingSpace = true;
            continue;
        }
        if (pendingSpace && !result.isEmpty())
            result += u' ';
        pendingSpace = false;
        result += c;
    }
    return result;
}

} // namespace

QString stripHtmlTags(const QString& html)
{
    static const GumboOptions options = parseOptions();
    const QByteArray utf8 = limitHtmlNesting(html.toUtf8());
    const std::unique_ptr<GumboOutput, GumboOutputDeleter> output(
        gumbo_parse_with_options(&options, utf8.constData(), static_cast<size_t>(utf8.size())),
        GumboOutputDeleter{&options});
    if (!output)
        return {};
    const GumboNode* body = findBody(output->root);
    if (!body)
        return {};
    return collapseWhiteSpace(QString::fromUtf8(textContent(body)));
}

} // namespace corvane
