#include "store/envelope/mail_envelope.h"

#include "base/format_constants.h"

namespace corvane::store {
namespace {

/// The white space of the regular expressions other readers of envelopes use (`\s` of
/// ECMAScript), so a document recognised there is recognised here.
bool isPatternSpace(char16_t c)
{
    switch (c) {
    case u'\t': case u'\n': case u'\v': case u'\f': case u'\r': case u' ':
    case u'\u00a0': case u'\u1680': case u'\u2028': case u'\u2029': case u'\u202f':
    case u'\u205f': case u'\u3000': case u'\ufeff':
        return true;
    default:
        return c >= u'\u2000' && c <= u'\u200a';
    }
}

/// The value of the first `{predicate}\s+"([^"]*)"` in `text`.
std::optional<QStringView> firstQuotedValueAfter(QStringView text, QStringView predicate)
{
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(predicate, from);
        if (at < 0)
            return std::nullopt;
        qsizetype i = at + predicate.size();
        const qsizetype spaceStart = i;
        while (i < text.size() && isPatternSpace(text[i].unicode()))
            ++i;
        if (i > spaceStart && i < text.size() && text[i] == u'"') {
            const qsizetype close = text.indexOf(u'"', i + 1);
            // No quote after this one means no later occurrence can be closed either.
            if (close < 0)
                return std::nullopt;
            return text.sliced(i + 1, close - i - 1);
        }
        from = at + 1;
    }
}

} // namespace

QString MailEnvelope::toTurtle() const
{
    static const QString prefix = QStringLiteral("@prefix corvane: <")
        + QString::fromUtf8(format::kMailNamespace.data(), static_cast<qsizetype>(format::kMailNamespace.size()))
        + QStringLiteral("> .\n\n<>\n");
    return prefix + QStringLiteral("    corvane:encKey \"") + encKey + QStringLiteral("\" ;\n")
        + QStringLiteral("    corvane:iv \"") + iv + QStringLiteral("\" ;\n")
        + QStringLiteral("    corvane:encData \"") + encData + QStringLiteral("\" .\n");
}

std::optional<MailEnvelope> MailEnvelope::fromTurtle(QStringView text)
{
    const auto encKey = firstQuotedValueAfter(text, u"corvane:encKey");
    if (!encKey)
        return std::nullopt;
    const auto iv = firstQuotedValueAfter(text, u"corvane:iv");
    if (!iv)
        return std::nullopt;
    const auto encData = firstQuotedValueAfter(text, u"corvane:encData");
    if (!encData)
        return std::nullopt;
    return MailEnvelope{encKey->toString(), iv->toString(), encData->toString()};
}

} // namespace corvane::store
