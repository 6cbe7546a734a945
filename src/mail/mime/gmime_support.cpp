/*
 * Sets up GMime on first use and keeps one set of parser and format options for the life of the
 * process. The option getters, and through them parsing and rendering, run that setup first, so
 * callers need no start-up order.
 */
#include "mail/mime/gmime_support.h"

#include <mutex>

namespace corvane::mime {
namespace {

std::once_flag gInitOnce;
GMimeParserOptions* gParserOptions = nullptr;
GMimeFormatOptions* gCrlfFormat = nullptr;

void initialise()
{
    g_mime_init();

    gParserOptions = g_mime_parser_options_new();
    // Raw 8-bit header text without a declared charset: UTF-8 when it is valid, else the
    // Windows superset of Latin-1 that most such mail was written in.
    const char* fallbackCharsets[] = {"utf-8", "windows-1252", nullptr};
    g_mime_parser_options_set_fallback_charsets(gParserOptions, fallbackCharsets);

    gCrlfFormat = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(gCrlfFormat, GMIME_NEWLINE_FORMAT_DOS);
}

} // namespace

void ensureGMime()
{
    std::call_once(gInitOnce, initialise);
}

// The options stay owned here; callers must not free them.
GMimeParserOptions* parserOptions()
{
    ensureGMime();
    return gParserOptions;
}

GMimeFormatOptions* crlfFormat()
{
    ensureGMime();
    return gCrlfFormat;
}

GObjectPtr<InternetAddressList> parseAddressList(const QByteArray& utf8, qint64 maxColons)
{
    // Colons are counted wherever they stand, even inside quoted names. With a limit of 2,
    // "a:b:c:;" has 3 and gives null without being parsed.
    if (utf8.count(':') > maxColons)
        return nullptr;
    return GObjectPtr<InternetAddressList>(internet_address_list_parse(parserOptions(), utf8.constData()));
}

QByteArray renderObject(GMimeObject* object)
{
    ensureGMime();
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(object, crlfFormat(), stream.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
    // The byte array belongs to the stream, which is released on return, so the bytes are copied
    // out here.
    return QByteArray(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len));
}

} // namespace corvane::mime
