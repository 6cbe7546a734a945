/*
 * Reads text as a single mailbox by the route received address fields take: base64 words
 * rewritten, then GMime's parser. Whenever that does not give exactly one mailbox with an address,
 * the whole trimmed text is returned as the address.
 */
#include "mail/mime/mail_address.h"

#include "mail/mime/encoded_words.h"
#include "mail/mime/gmime_support.h"
#include "mail/mime/header_encoding.h"

namespace corvane {

MailAddress parseMailAddress(const QString& text)
{
    // Control characters have no place in an address, and the result also names SMTP
    // recipients: they become blanks.
    const QString flattened = mime::withoutControlCharacters(text);
    const QString trimmed = flattened.trimmed();
    const MailAddress fallback{QString(), trimmed};
    if (trimmed.isEmpty())
        return fallback;

    QByteArray utf8 = trimmed.toUtf8();
    if (std::optional<QByteArray> rewritten = mime::rewriteBase64Words(utf8))
        utf8 = *rewritten;
    const mime::GObjectPtr<InternetAddressList> list = mime::parseAddressList(utf8);
    // Two addresses in one text are kept whole rather than cut to the first. A group also counts
    // as one entry, hence the mailbox test below.
    if (!list || internet_address_list_length(list.get()) != 1)
        return fallback;
    InternetAddress* parsed = internet_address_list_get_address(list.get(), 0);
    if (!INTERNET_ADDRESS_IS_MAILBOX(parsed))
        return fallback;
    const char* address = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(parsed));
    if (!address || !*address)
        return fallback;
    const char* name = internet_address_get_name(parsed);
    // Both strings are copied here, before `list` releases the parsed address.
    return {QString::fromUtf8(name ? name : "").trimmed(), QString::fromUtf8(address)};
}

} // namespace corvane
