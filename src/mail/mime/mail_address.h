#pragma once
// One mail address as outgoing mail needs it: an optional display name and the address.

#include <QString>

namespace corvane {

struct MailAddress {
    QString name;     // display name; empty for none
    QString address;  // the e-mail address (addr-spec)

    friend bool operator==(const MailAddress&, const MailAddress&) = default;
};

/// `text` trimmed and read as one RFC 5322 address ("Name <addr>" or a bare address). Text
/// that is not one address becomes, trimmed, the address itself with no name. Line breaks
/// and other control characters are read as blanks, so the result never carries CR, LF or
/// NUL (it also names SMTP recipients).
MailAddress parseMailAddress(const QString& text);

} // namespace corvane
