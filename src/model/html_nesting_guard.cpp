#include "model/html_nesting_guard.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {
namespace {

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool endsTagName(char c)
{
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '/' || c == '>';
}

template <size_t N>
bool isOneOf(std::string_view name, const std::array<std::string_view, N>& names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Elements that never have content, so never stay open.
constexpr std::array<std::string_view, 19> kVoidElements = {
    "area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image",
    "img", "input", "keygen", "link", "meta", "param", "source", "track", "wbr"};

// Elements a parser closes implicitly when an enclosing block ends.
constexpr std::array<std::string_view, 10> kImpliedEnd = {
    "dd", "dt", "li", "optgroup", "option", "p", "rb", "rp", "rt", "rtc"};

// End tags that close every implied-end element above their element when it is in scope.
constexpr std::array<std::string_view, 35> kBlockEnd = {
    "address", "article", "aside", "blockquote", "button", "center", "details", "dialog", "dir",
    "div", "dl", "fieldset", "figcaption", "figure", "footer", "header", "hgroup", "listing",
    "main", "menu", "nav", "ol", "pre", "section", "summary", "ul", "li", "dd", "dt",
    "h1", "h2", "h3", "h4", "h5", "h6"};

// An end tag of a table closes everything opened inside it, up to these.
constexpr std::array<std::string_view, 4> kTableBarrier = {"table", "template", "svg", "math"};

// The estimated stack of open elements.
class OpenElements {
public:
    size_t depth() const { return m_names.size(); }

    void push(std::string_view name) { m_names.emplace_back(name); }

    /// Pops what the end tag `name` certainly closes; false when it closes nothing for sure.
    bool close(std::string_view name)
    {
        if (m_names.empty())
            return false;
        if (m_names.back() == name) {
            m_names.pop_back();
            return true;
        }
        const bool isTable = name == "table";
        if (!isTable && !isOneOf(name, kBlockEnd))
            return false;
        constexpr size_t kLookDown = 32;  // deeper runs stay open: an over-estimate is safe
        const size_t stop = m_names.size() > kLookDown ? m_names.size() - kLookDown : 0;
        for (size_t i = m_names.size(); i-- > stop;) {
            const std::string& open = m_names[i];
            if (open == name) {
                m_names.resize(i);
                return true;
            }
            const bool passable = isTable ? !isOneOf(std::string_view(open), kTableBarrier)
                                          : isOneOf(std::string_view(open), kImpliedEnd);
            if (!passable)
                return false;
        }
        return false;
    }

private:
    std::vector<std::string> m_names;
};

std::string lowerName(const char* begin, const char* end)
{
    std::string name(begin, end);
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

} // namespace

QByteArray limitHtmlNesting(const QByteArray& html, int maxDepth)
{
    const char* const data = html.constData();
    const qsizetype size = html.size();
    OpenElements open;
    QByteArray result;         // filled only once a tag is dropped
    qsizetype copiedUpTo = 0;  // input before this is already in `result`
    bool dropped = false;

    qsizetype i = 0;
    while (i < size) {
        const char* lt = static_cast<const char*>(memchr(data + i, '<', static_cast<size_t>(size - i)));
        if (!lt)
            break;
        const qsizetype start = lt - data;
        const bool isEnd = start + 1 < size && data[start + 1] == '/';
        const qsizetype nameStart = start + (isEnd ? 2 : 1);
        if (nameStart >= size || !isAsciiLetter(data[nameStart])) {
            i = start + 1;
            continue;
        }
        // A tag runs to the first '>': a parser's tag never ends earlier, so no tag of its
        // can hide inside ours.
        const char* gt = static_cast<const char*>(memchr(data + nameStart, '>', static_cast<size_t>(size - nameStart)));
        if (!gt)
            break;  // an unfinished tag at the end is dropped by the parser anyway
        const qsizetype tagEnd = gt - data + 1;
        qsizetype nameEnd = nameStart;
        while (nameEnd < tagEnd && !endsTagName(data[nameEnd]))
            ++nameEnd;
        const std::string name = lowerName(data + nameStart, data + nameEnd);

        bool keep = true;
        if (isEnd) {
            open.close(name);
        } else if (!isOneOf(std::string_view(name), kVoidElements)) {
            if (open.depth() >= static_cast<size_t>(maxDepth))
                keep = false;
            else
                open.push(name);
        }
        if (!keep) {
            if (!dropped) {
                result.reserve(size);
                dropped = true;
            }
            result.append(data + copiedUpTo, start - copiedUpTo);
            copiedUpTo = tagEnd;
        }
        i = tagEnd;
    }
    if (!dropped)
        return html;
    result.append(data + copiedUpTo, size - copiedUpTo);
    return result;
}

} // namespace corvane
