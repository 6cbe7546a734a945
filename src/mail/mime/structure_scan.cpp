#include "mail/mime/structure_scan.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::mime {
namespace {

// Field names GMime parses as address lists while it reads a message.
constexpr std::array<std::string_view, 12> kAddressFields = {
    "from", "sender", "reply-to", "to", "cc", "bcc",
    "resent-from", "resent-sender", "resent-reply-to", "resent-to", "resent-cc", "resent-bcc"};

// Generous on purpose: any byte the parser might accept in a field name.
bool isNameByte(unsigned char c)
{
    return c > ' ' && c != ':' && c != 127;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool equalsIgnoringCase(std::string_view text, std::string_view lowerCase)
{
    if (text.size() != lowerCase.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (char(std::tolower(static_cast<unsigned char>(text[i]))) != lowerCase[i])
            return false;
    }
    return true;
}

bool containsIgnoringCase(std::string_view text, std::string_view lowerCase)
{
    if (text.size() < lowerCase.size())
        return false;
    for (size_t i = 0; i + lowerCase.size() <= text.size(); ++i) {
        if (equalsIgnoringCase(text.substr(i, lowerCase.size()), lowerCase))
            return true;
    }
    return false;
}

// The header field being read: its first line and any folded continuation lines.
struct OpenField {
    bool open = false;
    bool contentType = false;
    bool address = false;
    bool mentionsMultipart = false;
    bool mentionsMessage = false;
    bool mentionsDigest = false;
    qint64 bytes = 0;
    qint64 colons = 0;
    std::string contentTypeText;  // the value of a Content-Type field, unfolded

    void take(std::string_view value)
    {
        // Type names never straddle a fold: folding happens only at blanks.
        if (contentType) {
            contentTypeText.append(value.data(), value.size());
            mentionsMultipart = mentionsMultipart || containsIgnoringCase(value, "multipart");
            mentionsMessage = mentionsMessage || containsIgnoringCase(value, "message");
            mentionsDigest = mentionsDigest || containsIgnoringCase(value, "digest");
        }
        if (address)
            colons += std::count(value.begin(), value.end(), ':');
    }
};

// The boundary parameter of a Content-Type value, if it has one.
std::optional<std::string> boundaryOf(std::string_view value)
{
    for (size_t at = 0; at + 8 <= value.size(); ++at) {
        if (!equalsIgnoringCase(value.substr(at, 8), "boundary"))
            continue;
        size_t p = at + 8;
        while (p < value.size() && (isBlank(value[p]) || value[p] == '\r'))
            ++p;
        if (p >= value.size() || value[p] != '=')
            continue;
        ++p;
        while (p < value.size() && isBlank(value[p]))
            ++p;
        std::string boundary;
        if (p < value.size() && value[p] == '"') {
            for (++p; p < value.size() && value[p] != '"'; ++p) {
                if (value[p] == '\\' && p + 1 < value.size())
                    ++p;
                boundary += value[p];
            }
        } else {
            for (; p < value.size() && value[p] != ';' && !isBlank(value[p]) && value[p] != '\r'; ++p)
                boundary += value[p];
        }
        if (!boundary.empty())
            return boundary;
    }
    return std::nullopt;
}

// A header field's first line: a name of printable characters, optional blanks, a colon.
std::optional<std::string_view> fieldName(std::string_view line)
{
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    size_t nameEnd = 0;
    while (nameEnd < colon && isNameByte(static_cast<unsigned char>(line[nameEnd])))
        ++nameEnd;
    size_t blanksEnd = nameEnd;
    while (blanksEnd < colon && isBlank(line[blanksEnd]))
        ++blanksEnd;
    if (blanksEnd != colon || nameEnd == 0)
        return std::nullopt;
    return line.substr(0, nameEnd);
}

// The start of the first line at or after `lineStart` (itself the start of a line) that
// begins with "--", or `end`. Lines without a '-' are passed in one search; at most two
// searches per line otherwise.
const char* nextDashesLine(const char* lineStart, const char* end)
{
    const char* p = lineStart;
    while (end - p >= 2) {
        if (p[0] == '-' && p[1] == '-')
            return p;
        const auto* dash = static_cast<const char*>(std::memchr(p, '-', size_t(end - p)));
        if (!dash)
            return end;
        if (dash > p && dash[-1] == '\n') {
            p = dash;  // a line that begins with '-'
            continue;
        }
        const auto* newline = static_cast<const char*>(std::memchr(dash, '\n', size_t(end - dash)));
        if (!newline)
            return end;
        p = newline + 1;
    }
    return end;
}

} // namespace

bool StructureScan::withinLimits(const MimeLimits& limits) const
{
    return boundaryLines <= limits.maxBoundaryLines && multipartFields <= limits.maxMultipartFields
        && boundaryLines * multipartFields <= limits.maxBoundaryWork
        && longestHeaderField <= limits.maxHeaderFieldBytes && mostAddressColons <= limits.maxAddressFieldColons
        && headerFields <= limits.maxHeaderFields && headerBytes <= limits.maxHeaderBytes;
}

StructureScan scanStructure(QByteArrayView raw, const MimeLimits& limits)
{
    StructureScan scan;
    OpenField field;
    bool inHeaders = true;     // reading lines of a header block
    bool topBlock = true;      // the message's own header block
    bool blockHasContentType = false;
    bool blockDeclaresMessage = false;
    bool digestDeclared = false;
    bool blockAfterBoundary = true;  // the block follows a declared boundary (or starts a message)
    bool blockAfterDashes = false;   // the block follows a line that could be a boundary
    bool blockHadFields = false;
    std::vector<std::string> boundaries;  // declared so far
    qint64 lastBoundaryStart = -1;  // latest line after the top block that could be a boundary

    const auto closeField = [&] {
        if (!field.open)
            return;
        scan.longestHeaderField = std::max(scan.longestHeaderField, field.bytes);
        scan.mostAddressColons = std::max(scan.mostAddressColons, field.colons);
        ++scan.headerFields;
        scan.headerBytes += field.bytes;
        if (field.mentionsMultipart)
            ++scan.multipartFields;
        if (field.contentType) {
            if (field.mentionsMultipart) {
                if (std::optional<std::string> boundary = boundaryOf(field.contentTypeText))
                    boundaries.push_back(std::move(*boundary));
            }
            blockHasContentType = true;
            blockDeclaresMessage = blockDeclaresMessage || field.mentionsMessage;
            digestDeclared = digestDeclared || field.mentionsDigest;
        }
        field = OpenField{};
    };
    // Ends the header block being read; the body starts at `bodyStart`. Returns whether the
    // body is an embedded message whose header block comes next.
    const auto endBlock = [&](qint64 bodyStart) {
        closeField();
        if (topBlock)
            scan.headersEnd = bodyStart;
        topBlock = false;
        // Parts of a digest default to messages; an embedded message's own body does not.
        const bool embedded = blockDeclaresMessage || (blockAfterDashes && !blockHasContentType && digestDeclared);
        blockHasContentType = blockDeclaresMessage = blockHadFields = blockAfterDashes = false;
        return embedded;
    };
    const auto passed = [&] {
        // The open field counts with the bytes read so far.
        const qint64 longest = scan.longestHeaderField;
        scan.longestHeaderField = std::max(longest, field.bytes);
        const bool over = !scan.withinLimits(limits);
        scan.longestHeaderField = longest;
        return over;
    };
    // Everything before the latest line that could be a boundary was within the limits; in
    // the message's own header block, nothing is kept.
    const auto cutPoint = [&] { return topBlock ? qint64(0) : std::max(lastBoundaryStart, scan.headersEnd); };

    const char* const begin = raw.data();
    const char* position = begin;
    const char* const end = position + raw.size();
    while (position < end) {
        if (!inHeaders && !field.open) {
            // In a body only a line that could be a boundary changes anything: go straight
            // to the next one (a base64 body holds no '-' at all).
            position = nextDashesLine(position, end);
            if (position == end)
                break;
        }
        const auto* newline = static_cast<const char*>(std::memchr(position, '\n', size_t(end - position)));
        const char* lineEnd = newline ? newline : end;
        const char* next = newline ? newline + 1 : end;
        const std::string_view line(position, size_t(lineEnd - position));
        const qint64 lineStart = position - begin;
        const qint64 lineBytes = next - position;
        position = next;

        const bool continuation = inHeaders && field.open && !line.empty() && isBlank(line[0]);
        if (!continuation) {
            closeField();
            if (passed()) {
                scan.cut = cutPoint();
                break;
            }
        }

        if (line.size() >= 2 && line[0] == '-' && line[1] == '-') {
            // Could be a boundary: whatever was being read ends, and a part's header block
            // may follow.
            if (inHeaders)
                endBlock(lineStart);
            lastBoundaryStart = lineStart;
            ++scan.boundaryLines;
            inHeaders = true;
            blockAfterDashes = true;
            const std::string_view rest = line.substr(2);
            blockAfterBoundary = std::any_of(boundaries.begin(), boundaries.end(), [&](const std::string& boundary) {
                return rest.substr(0, boundary.size()) == boundary;
            });
        } else if (continuation) {
            field.bytes += lineBytes;
            field.take(line);
        } else if (inHeaders) {
            if (line.empty() || line == "\r") {
                inHeaders = endBlock(next - begin);
            } else if (const std::optional<std::string_view> name = fieldName(line)) {
                blockHadFields = true;
                field.open = true;
                field.bytes = lineBytes;
                field.contentType = equalsIgnoringCase(*name, "content-type");
                field.address = std::any_of(kAddressFields.begin(), kAddressFields.end(),
                                            [&](std::string_view known) { return equalsIgnoringCase(*name, known); });
                field.take(line.substr(line.find(':') + 1));
            } else if (line.find(':') == std::string_view::npos) {
                // Not a header field: the body starts here. GMime would lose it when it
                // follows a part's boundary or a message's header fields.
                if (lineStart > 0 && blockAfterBoundary && (blockHadFields || !topBlock))
                    scan.bodiesWithoutBlankLine.push_back(lineStart);
                endBlock(lineStart);
                inHeaders = false;
            }
            // Otherwise a broken field, which GMime skips.
        }
        if (passed()) {
            scan.cut = cutPoint();
            break;
        }
    }
    closeField();
    if (scan.cut < 0 && passed())
        scan.cut = cutPoint();
    if (topBlock)
        scan.headersEnd = raw.size();
    return scan;
}

} // namespace corvane::mime
