/*
 * Sorts the leaves of a parsed MIME tree into texts to show, embedded messages and attachments.
 * walkLeaves first has readTree number the leaves in document order and record which of them lie
 * below each node, then walks the tree again with a flag saying whether the branch is shown. At a
 * multipart/alternative, shownAlternative picks one child and the rest stay hidden. Both walks
 * must meet the leaves in the same order, because the second looks up its data by leaf number. The
 * results hold pointers into the GMime tree, which must outlive them.
 */
#include "mail/mime/mime_walk.h"

#include "mail/mime/gmime_support.h"
#include "mail/mime/header_decoding.h"
#include "mail/mime/part_content.h"

#include <unordered_map>
#include <utility>

namespace corvane::mime {
namespace {

// A part the sender attached as a file is not the message's text, even when it is HTML
// or plain text: showing it as the body would hide the text the sender wrote.
bool isMarkedAttachment(GMimeObject* part)
{
    GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(part);
    return disposition && g_mime_content_disposition_is_attachment(disposition);
}

// GMime reads a Content-Type it cannot parse as application/octet-stream.
bool hasUnparsableType(GMimeObject* part, GMimeContentType* type)
{
    if (!g_mime_content_type_is_type(type, "application", "octet-stream"))
        return false;
    // A part with no Content-Type header keeps its type. Only the start of the value is compared,
    // so parameters may follow the type.
    const std::optional<QByteArray> raw = rawHeader(part, "Content-Type");
    return raw && !raw->trimmed().toLower().startsWith("application/octet-stream");
}

enum class Kind { Html, Plain, Other };

Kind kindOf(GMimeObject* part)
{
    // Embedded messages are not GMimeParts, so they count as Other here and never as text.
    if (!GMIME_IS_PART(part) || isMarkedAttachment(part))
        return Kind::Other;
    const QString type = mediaTypeOf(part);
    if (type == QLatin1String("text/html"))
        return Kind::Html;
    if (type == QLatin1String("text/plain"))
        return Kind::Plain;
    return Kind::Other;
}

bool hasContent(GMimeObject* leaf)
{
    // With a limit of 0, any decoded content at all is over the limit.
    return decodePartContent(leaf, 0).overLimit;
}

using Range = std::pair<size_t, size_t>;  // leaves [first, second) in document order

// The three leaf vectors run in parallel and share one index. A multipart without leaves has an
// empty range.
struct Tree {
    std::vector<GMimeObject*> leaves;
    std::vector<Kind> kinds;
    std::vector<bool> textWithContent;
    std::unordered_map<GMimeObject*, Range> ranges;
    // For each leaf index, the first text leaf with content at or after it (leaves.size() if none).
    std::vector<size_t> nextHtml;
    std::vector<size_t> nextPlain;
};

std::vector<GMimeObject*> childrenOf(GMimeObject* multipart)
{
    std::vector<GMimeObject*> children;
    GMimeMultipart* parts = GMIME_MULTIPART(multipart);
    const int count = g_mime_multipart_get_count(parts);
    for (int i = 0; i < count; ++i)
        children.push_back(g_mime_multipart_get_part(parts, i));
    return children;
}

Tree readTree(GMimeObject* root)
{
    Tree tree;
    std::vector<std::pair<GMimeObject*, bool>> pending{{root, false}};  // (node, leaving it)
    while (!pending.empty()) {
        const auto [node, leaving] = pending.back();
        pending.pop_back();
        if (leaving) {
            // A multipart is pushed a second time beneath its children, so this entry comes up
            // once all its descendants are numbered and the end of its range is known.
            tree.ranges[node].second = tree.leaves.size();
            continue;
        }
        tree.ranges[node].first = tree.leaves.size();
        if (GMIME_IS_MULTIPART(node)) {
            pending.emplace_back(node, true);
            const std::vector<GMimeObject*> children = childrenOf(node);
            for (auto child = children.rbegin(); child != children.rend(); ++child)
                pending.emplace_back(*child, false);
            continue;
        }
        const Kind kind = kindOf(node);
        tree.leaves.push_back(node);
        tree.kinds.push_back(kind);
        tree.textWithContent.push_back(kind != Kind::Other && hasContent(node));
        tree.ranges[node].second = tree.leaves.size();
    }
    const size_t count = tree.leaves.size();
    // The extra entry at `count` serves as the end mark for the backward pass and for an empty
    // multipart after the last leaf. For plain, HTML, image, nextHtml becomes 1, 1, 3, 3 and
    // nextPlain 0, 3, 3, 3.
    tree.nextHtml.assign(count + 1, count);
    tree.nextPlain.assign(count + 1, count);
    for (size_t i = count; i-- > 0;) {
        const bool text = tree.textWithContent[i];
        tree.nextHtml[i] = text && tree.kinds[i] == Kind::Html ? i : tree.nextHtml[i + 1];
        tree.nextPlain[i] = text && tree.kinds[i] == Kind::Plain ? i : tree.nextPlain[i + 1];
    }
    return tree;
}

// The child of a multipart/alternative that is shown: the one holding its first HTML text
// with content, else its first plain text with content; none when it has no text.
GMimeObject* shownAlternative(const Tree& tree, GMimeObject* alternative, const std::vector<GMimeObject*>& children)
{
    const auto [first, end] = tree.ranges.at(alternative);
    // HTML wins wherever it stands among the children. A hit at or beyond `end` belongs to a later
    // part of the message and does not count.
    size_t target = tree.nextHtml[first] < end ? tree.nextHtml[first] : tree.nextPlain[first];
    if (target >= end)
        return nullptr;
    for (GMimeObject* child : children) {
        const Range range = tree.ranges.at(child);
        if (range.first <= target && target < range.second)
            return child;
    }
    return nullptr;
}

} // namespace

QString mediaTypeOf(GMimeObject* part)
{
    GMimeContentType* type = g_mime_object_get_content_type(part);
    if (!type || hasUnparsableType(part, type))
        return QStringLiteral("text/plain");
    GCharPtr text(g_mime_content_type_get_mime_type(type));
    return text ? QString::fromUtf8(text.get()).toLower() : QStringLiteral("text/plain");
}

MimeLeaves walkLeaves(GMimeObject* root)
{
    MimeLeaves leaves;
    if (!root)
        return leaves;
    const Tree tree = readTree(root);
    size_t leafIndex = 0;
    std::vector<std::pair<GMimeObject*, bool>> pending{{root, true}};  // (node, shown)
    while (!pending.empty()) {
        const auto [node, shown] = pending.back();
        pending.pop_back();
        if (GMIME_IS_MULTIPART(node)) {
            const std::vector<GMimeObject*> children = childrenOf(node);
            GMimeContentType* type = g_mime_object_get_content_type(node);
            const bool alternative = type && g_mime_content_type_is_type(type, "multipart", "alternative");
            // Inside a hidden branch nothing is chosen, so all children of a nested alternative
            // stay hidden too.
            GMimeObject* chosen = alternative && shown ? shownAlternative(tree, node, children) : nullptr;
            for (auto child = children.rbegin(); child != children.rend(); ++child)
                pending.emplace_back(*child, alternative ? *child == chosen : shown);
            continue;
        }
        // Only leaves advance the index, as in readTree; children are pushed in reverse there as
        // well.
        const size_t index = leafIndex++;
        const Kind kind = tree.kinds[index];
        // A shown text that also has a file name is listed twice, here and among the attachments
        // below.
        if (kind != Kind::Other && shown && tree.textWithContent[index])
            leaves.texts.push_back({node, kind == Kind::Html});
        QString fileName = decodedFileName(node);
        GMimeMessage* embedded = GMIME_IS_MESSAGE_PART(node) ? g_mime_message_part_get_message(GMIME_MESSAGE_PART(node))
                                                             : nullptr;
        if (embedded) {
            leaves.embedded.push_back(embedded);
            leaves.attachments.push_back({node, std::move(fileName), mediaTypeOf(node)});
        } else if (!fileName.isEmpty() || (kind == Kind::Other && hasContent(node))) {
            // An unnamed text part never gets here, so one in an alternative that was not chosen
            // is left out of the result.
            leaves.attachments.push_back({node, std::move(fileName), mediaTypeOf(node)});
        }
    }
    return leaves;
}

} // namespace corvane::mime
