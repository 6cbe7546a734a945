#pragma once
// An Internet message (RFC 5322 with MIME) as the MIME code holds it: parsed from the
// bytes a mail server sent, or built for sending. Copies share one message; one message
// must not be used from two threads at once (separate messages on separate threads are
// fine).

#include "mail/mime/mime_limits.h"

#include <QByteArray>

#include <memory>

namespace corvane {

struct MimeMessageData;

class MimeMessage {
public:
    /// Parses `raw`; never fails. A message beyond `limits` is kept unparsed and converts
    /// to the unreadable form; text without header lines converts to a plain body.
    static MimeMessage parse(QByteArray raw, const MimeLimits& limits = {});

    /// The message as Internet text with CRLF line ends: for a parsed message the bytes it
    /// was parsed from, for a built one the rendering of its parts.
    QByteArray render() const;

    /// For the MIME code itself.
    const MimeMessageData& data() const { return *m_data; }
    explicit MimeMessage(std::shared_ptr<const MimeMessageData> data);

private:
    std::shared_ptr<const MimeMessageData> m_data;
};

} // namespace corvane
