#pragma once
// Header fields of outgoing mail written by hand rather than by GMime, which picks base64
// or a Latin-1 charset for non-ASCII text: here every non-ASCII text is written as
// Q-encoded UTF-8 words (RFC 2047), lines are folded near 78 characters, and nothing a
// caller passes in can end the field early: line breaks become blanks, and an address
// that is not a plain addr-spec is written as one quoted string, so it can never read as
// a second recipient or a new header.

#include "mail/mime/mail_address.h"

#include <QByteArray>
#include <QString>

#include <string_view>
#include <vector>

namespace corvane::mime {

/// `text` with every control character (C0 and DEL) replaced by a blank: for values that
/// are written into a header as they are, an address or a parameter, where a NUL, CR or LF
/// would end the field (and could start a new one).
QString withoutControlCharacters(QString text);

/// The raw value of an unstructured field (a Subject): a leading blank, the folded text
/// and a final "\n", ready for `g_mime_header_set_raw_value`.
QByteArray unstructuredFieldValue(std::string_view fieldName, const QString& text);

/// The raw value of an address field listing `addresses` in order.
QByteArray addressFieldValue(std::string_view fieldName, const std::vector<MailAddress>& addresses);

/// One mailbox as a header shows it: the address, or the name and the address in angle brackets.
QByteArray mailboxText(const MailAddress& address);

} // namespace corvane::mime
