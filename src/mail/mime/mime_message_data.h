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
        OverLimits,  // hostile or absurd structure: never parsed, or the parse was stopped
    };

    State state = State::Parsed;
    mime::GObjectPtr<GMimeMessage> message;  // set when Parsed
    QByteArray raw;                          // the bytes parsed; empty for a built message
    MimeLimits limits;
};

} // namespace corvane
