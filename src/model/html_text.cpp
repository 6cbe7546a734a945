#include "model/display.h"

#include "model/html_document.h"

#include <vector>

namespace corvane {
namespace {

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
    const HtmlDocument document(html);
    const GumboNode* body = document.child(GUMBO_TAG_BODY);
    if (!body)
        return {};
    return collapseWhiteSpace(QString::fromUtf8(textContent(body)));
}

} // namespace corvane
