/*
 * Parses HTML with gumbo after limiting its nesting, and owns the resulting tree until the
 * HtmlDocument is destroyed. Nodes handed out by root() and child() point into that tree.
 */
#include "model/html_document.h"

#include "model/html_nesting_guard.h"

namespace corvane {
namespace {

const GumboOptions& parseOptions()
{
    static const GumboOptions options = [] {
        GumboOptions o = kGumboDefaultOptions;
        o.max_errors = 0;  // we never look at parse errors; do not collect them
        return o;
    }();
    return options;
}

} // namespace

void HtmlDocument::Deleter::operator()(GumboOutput* output) const
{
    // Gumbo frees through the options' deallocator, so these must be the options used for parsing.
    gumbo_destroy_output(&parseOptions(), output);
}

HtmlDocument::HtmlDocument(const QString& html)
{
    // This buffer lives only during the constructor, so gumbo's `original_text` pieces, which
    // point into it, must not be read afterwards.
    const QByteArray utf8 = limitHtmlNesting(html.toUtf8());
    output_.reset(gumbo_parse_with_options(&parseOptions(), utf8.constData(), static_cast<size_t>(utf8.size())));
}

const GumboNode* HtmlDocument::child(GumboTag tag) const
{
    const GumboNode* html = root();
    if (!html || html->type != GUMBO_NODE_ELEMENT)
        return nullptr;
    const GumboVector& children = html->v.element.children;
    // Only direct children are searched, and the first match wins.
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* node = static_cast<const GumboNode*>(children.data[i]);
        if (node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == tag)
            return node;
    }
    return nullptr;
}

} // namespace corvane
