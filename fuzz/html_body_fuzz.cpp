// HTML bodies from strangers rewritten for the reading pane. Input: the body, or "!" and the
// body to allow remote content. The result must survive any input, and read back by an HTML
// parser it holds nothing that runs, submits or embeds, no event handler, no javascript:,
// file: or UNC address, and no image source but data:, the resolved cid: address and, when
// allowed, http and https. Without remote content a second pass finds nothing to block.

#include "mail/html/html_body.h"
#include "model/html_document.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Aborting makes the fuzzer record the input as a crash, and unlike assert it still works when
// NDEBUG is defined.
void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "html_body invariant broken: %s\n", what);
        std::abort();
    }
}

// Brings an attribute value to the form the prefix tests in checkDocument compare against. URL
// parsers drop tabs and line breaks anywhere and skip leading blanks, so " Java\tScript:x" must
// come out as "javascript:x" to be caught. Trailing blanks stay, since only the start of a value
// is tested.
QString normalized(const char* value)
{
    QString text;
    for (const QChar c : QString::fromUtf8(value)) {
        if (c != u'\t' && c != u'\n' && c != u'\r')
            text += c;
    }
    while (!text.isEmpty() && text.front().unicode() <= 0x20)
        text.remove(0, 1);
    return text.toLower();
}

// Tags that are allowed under conditions, such as meta, link and img, are absent here because
// checkDocument judges them by count or attributes.
bool isForbidden(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_SCRIPT: case GUMBO_TAG_NOSCRIPT: case GUMBO_TAG_TEMPLATE: case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_FRAME: case GUMBO_TAG_FRAMESET: case GUMBO_TAG_OBJECT: case GUMBO_TAG_EMBED:
    case GUMBO_TAG_APPLET: case GUMBO_TAG_FORM: case GUMBO_TAG_INPUT: case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_SELECT: case GUMBO_TAG_TEXTAREA: case GUMBO_TAG_BASE: case GUMBO_TAG_AUDIO:
    case GUMBO_TAG_VIDEO: case GUMBO_TAG_SOURCE: case GUMBO_TAG_SVG: case GUMBO_TAG_MATH:
        return true;
    default:
        return false;
    }
}

// Walks the parsed tree with its own stack instead of recursion, so the depth of nesting in the
// output does not use up the call stack here.
void checkDocument(const QString& html, bool allowRemote)
{
    const corvane::HtmlDocument document(html);
    check(document.root() != nullptr, "output does not parse");
    std::vector<const GumboNode*> stack{document.root()};
    int metas = 0;
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        // Gumbo gives template elements a node type of their own, so they have to be caught before
        // the other non-element nodes are skipped.
        if (node->type != GUMBO_NODE_ELEMENT) {
            check(node->type != GUMBO_NODE_TEMPLATE, "a template survived");
            continue;
        }
        const GumboElement& e = node->v.element;
        check(e.tag_namespace == GUMBO_NAMESPACE_HTML, "foreign content survived");
        check(!isForbidden(e.tag), "an element that runs, submits or embeds survived");
        // The count spans the whole document: two meta elements pass, the third aborts.
        if (e.tag == GUMBO_TAG_META)
            check(++metas <= 2, "a meta element of the message survived");
        for (unsigned i = 0; i < e.attributes.length; ++i) {
            const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
            // The HTML tokenizer lower-cases attribute names, so "onClick" arrives as "onclick"
            // and plain comparisons are enough.
            const QString name = QString::fromUtf8(a->name);
            const QString value = normalized(a->value);
            check(!name.startsWith(u"on"), "an event handler survived");
            // Applies to every attribute whatever its name, so even a title starting with "file:"
            // aborts.
            check(!value.startsWith(u"javascript:") && !value.startsWith(u"vbscript:") && !value.startsWith(u"file:")
                      && !value.startsWith(u"\\\\") && !value.startsWith(u"/\\") && !value.startsWith(u"\\/"),
                  "a script, file or UNC address survived");
            if (name == u"src") {
                check(e.tag == GUMBO_TAG_IMG, "a source outside an image");
                check(value.startsWith(u"data:") || value.startsWith(u"corvane-part:")
                          || (allowRemote && (value.startsWith(u"http:") || value.startsWith(u"https:"))),
                      "an image loads from somewhere not allowed");
            }
            if (name == u"href" && e.tag == GUMBO_TAG_LINK)
                check(allowRemote, "a style sheet loads without remote content allowed");
        }
        // Pushed last to first so that nodes pop in document order. The index is unsigned, hence
        // the count down to 1 with i - 1; an empty list skips the loop.
        for (unsigned i = e.children.length; i > 0; --i)
            stack.push_back(static_cast<const GumboNode*>(e.children.data[i - 1]));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The size test must come first, as empty input has no byte to read. "!<p>" allows remote
    // content and leaves "<p>" as the body.
    const bool allowRemote = size > 0 && data[0] == '!';
    if (allowRemote) {
        ++data;
        --size;
    }
    const QString body = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    corvane::HtmlBodyOptions options;
    options.allowRemoteContent = allowRemote;
    // Resolves some ids and not others, and depends only on the id, so a run can be repeated:
    // "abc" gives "corvane-part:3", "xyz" an empty string. The prefix must match the one
    // checkDocument accepts for src.
    options.resolveContentId = [](const QString& id) {
        return id.startsWith(u'a') ? QStringLiteral("corvane-part:") + QString::number(id.size()) : QString();
    };

    const corvane::RewrittenHtmlBody result = corvane::rewriteHtmlBody(body, options);
    checkDocument(result.html, allowRemote);
    // Feeds the first pass's output back in under the same options.
    if (!allowRemote)
        check(!corvane::rewriteHtmlBody(result.html, options).remoteContentBlocked, "remote content left behind");
    return 0;
}
