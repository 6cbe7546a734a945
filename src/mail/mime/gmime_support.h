#pragma once
// Small helpers around GMime shared by the MIME code: one-time initialisation, the
// options every parse and render uses, and owners for GLib/GObject memory. Internal to
// the mail layer: nothing outside src/mail/mime includes GMime.

#include "mail/mime/gmime_include.h"
#include "mail/mime/mime_limits.h"

#include <QByteArray>

#include <memory>

namespace corvane::mime {

/// Initialises GMime once per process; every entry point of the MIME code calls it.
void ensureGMime();

/// Parser options shared by all parses (created once, never changed afterwards, so
/// reading them from several threads is safe).
GMimeParserOptions* parserOptions();

/// Format options for rendering: CRLF line ends, as mail is sent.
GMimeFormatOptions* crlfFormat();

struct GObjectUnref {
    void operator()(void* object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
    void operator()(void* memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<char, GFree>;

/// GMime's reader of an address list, guarded: it reads nested groups recursively and
/// overflows the stack at some tens of thousands of them, so text with more colons than
/// `maxColons` (each group needs one) is never handed to it and gives none. Every read of
/// an address, received or about to be sent, goes through here.
GObjectPtr<InternetAddressList> parseAddressList(const QByteArray& utf8,
                                                 qint64 maxColons = MimeLimits{}.maxAddressFieldColons);

/// The bytes GMime writes for `object` with CRLF line ends.
QByteArray renderObject(GMimeObject* object);

} // namespace corvane::mime
