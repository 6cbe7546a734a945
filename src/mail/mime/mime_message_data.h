#pragma once
// What a MimeMessage holds. Internal to the MIME code: it exposes GMime.

#include "mail/mime/gmime_support.h"
#include "mail/mime/mime_limits.h"

#include <QByteArray>

namespace corvane {

struct MimeMessageData {
    enum class State {
        Parsed,      // `message` holds the tree
        NoHeaders,   // the text has no header lines: no MIME structure to speak of
        OverLimits,  // not even the message's own header fields could be read within the
                     // limits (or they are broken), or the parse was stopped
    };

    State state = State::Parsed;
    mime::GObjectPtr<GMimeMessage> message;  // set when Parsed
    QByteArray raw;                          // the bytes received; empty for a built message
    /// The end of `raw` past a structure limit, never parsed (`message` holds what comes
    /// before it); empty when the whole message is within the limits.
    QByteArray rest;
    MimeLimits limits;
};

} // namespace corvane
