#include "mail/mime/text_decoding.h"

#include "mail/mime/gmime_support.h"

#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <iconv.h>

namespace corvane::mime {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

bool isUtf8Label(const QByteArray& charset)
{
    const QByteArray name = charset.trimmed().toLower();
    return name == "utf-8" || name == "utf8";
}

// Labels that promise nothing beyond 7 bits; 8-bit text under them is common and is
// really UTF-8 or Windows-1252.
bool isAsciiLabel(const QByteArray& charset)
{
    const QByteArray name = charset.trimmed().toLower();
    return name.isEmpty() || name == "us-ascii" || name == "ascii" || name == "ansi_x3.4-1968";
}

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Converts with iconv, replacing every sequence the converter rejects by U+FFFD.
QString convertWithIconv(iconv_t converter, const QByteArray& bytes)
{
    QByteArray utf8;
    utf8.resize(bytes.size() * 2 + 16);
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    qsizetype written = 0;
    auto convert = [&](char** input, size_t* inputLeft) {
        for (;;) {
            char* out = utf8.data() + written;
            size_t outLeft = size_t(utf8.size() - written);
            const size_t result = iconv(converter, input, inputLeft, &out, &outLeft);
            written = out - utf8.constData();
            if (result != size_t(-1))
                return 0;
            if (errno == E2BIG) {
                utf8.resize(utf8.size() * 2);
                continue;
            }
            return errno;
        }
    };
    while (inLeft > 0) {
        const int error = convert(&in, &inLeft);
        if (error == 0)
            break;
        // An invalid sequence (EILSEQ) or one cut off at the end (EINVAL): mark it, skip a
        // byte and go on.
        utf8.resize(std::max(utf8.size(), written + 3));
        utf8.replace(written, 3, kReplacement, 3);
        written += 3;
        ++in;
        --inLeft;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    convert(nullptr, nullptr);  // the shift back to the initial state of stateful charsets
    utf8.truncate(written);
    return QString::fromUtf8(utf8);
}

std::optional<QString> viaIconv(const QByteArray& bytes, const char* charset)
{
    ensureGMime();
    iconv_t converter = g_mime_iconv_open("UTF-8", charset);
    if (converter == iconv_t(-1))
        return std::nullopt;
    QString text = convertWithIconv(converter, bytes);
    g_mime_iconv_close(converter);
    return text;
}

QString utf8OrWindows1252(const QByteArray& bytes)
{
    if (std::optional<QString> text = strictUtf8(bytes))
        return *text;
    if (std::optional<QString> text = viaIconv(bytes, "windows-1252"))
        return *text;
    return QString::fromLatin1(bytes);
}

} // namespace

QString decodeText(const QByteArray& bytes, const QByteArray& charset)
{
    if (isUtf8Label(charset))
        return QString::fromUtf8(bytes);
    if (isAsciiLabel(charset))
        return utf8OrWindows1252(bytes);
    if (std::optional<QString> text = viaIconv(bytes, charset.trimmed().constData()))
        return *text;
    return utf8OrWindows1252(bytes);
}

} // namespace corvane::mime
