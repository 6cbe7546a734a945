#include "mail/mime/structure_scan.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string_view>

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

// The header-like field being read: its first line and any folded continuation lines.
struct OpenField {
    bool open = false;
    bool contentType = false;
    bool address = false;
    bool mentionsMultipart = false;
    qint64 bytes = 0;
    qint64 colons = 0;

    void take(std::string_view value)
    {
        // "multipart" never straddles a fold: folding happens only at blanks.
        if (contentType && !mentionsMultipart)
            mentionsMultipart = containsIgnoringCase(value, "multipart");
        if (address)
            colons += std::count(value.begin(), value.end(), ':');
    }
};

} // namespace

bool StructureScan::withinLimits(const MimeLimits& limits) const
{
    return boundaryLines <= limits.maxBoundaryLines && multipartFields <= limits.maxMultipartFields
        && boundaryLines * multipartFields <= limits.maxBoundaryWork
        && longestHeaderField <= limits.maxHeaderFieldBytes && mostAddressColons <= limits.maxAddressFieldColons;
}

StructureScan scanStructure(QByteArrayView raw)
{
    StructureScan scan;
    OpenField field;
    auto closeField = [&] {
        if (!field.open)
            return;
        scan.longestHeaderField = std::max(scan.longestHeaderField, field.bytes);
        scan.mostAddressColons = std::max(scan.mostAddressColons, field.colons);
        if (field.mentionsMultipart)
            ++scan.multipartFields;
        field = OpenField{};
    };

    const char* position = raw.data();
    const char* const end = position + raw.size();
    while (position < end) {
        const auto* newline = static_cast<const char*>(std::memchr(position, '\n', size_t(end - position)));
        const char* lineEnd = newline ? newline : end;
        const char* next = newline ? newline + 1 : end;
        const std::string_view line(position, size_t(lineEnd - position));
        const qint64 lineBytes = next - position;
        position = next;

        if (line.size() >= 2 && line[0] == '-' && line[1] == '-')
            ++scan.boundaryLines;

        if (!line.empty() && isBlank(line[0]) && field.open) {
            field.bytes += lineBytes;
            field.take(line);
            continue;
        }
        closeField();

        // Most lines hold no colon at all (base64 never does): skip them at memchr speed.
        const auto* colonAt = static_cast<const char*>(std::memchr(line.data(), ':', line.size()));
        if (!colonAt)
            continue;
        const size_t colon = size_t(colonAt - line.data());
        size_t nameEnd = 0;
        while (nameEnd < colon && isNameByte(static_cast<unsigned char>(line[nameEnd])))
            ++nameEnd;
        size_t blanksEnd = nameEnd;
        while (blanksEnd < colon && isBlank(line[blanksEnd]))
            ++blanksEnd;
        if (blanksEnd != colon)
            continue;

        const std::string_view name = line.substr(0, nameEnd);
        field.open = true;
        field.bytes = lineBytes;
        field.contentType = equalsIgnoringCase(name, "content-type");
        field.address = std::any_of(kAddressFields.begin(), kAddressFields.end(),
                                    [&](std::string_view known) { return equalsIgnoringCase(name, known); });
        field.take(line.substr(colon + 1));
    }
    closeField();
    return scan;
}

} // namespace corvane::mime
