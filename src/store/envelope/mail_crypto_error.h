#pragma once
// The one error type of envelopes and the local cache's cipher. `what()` is a sentence
// that may be shown to the user or logged: it never holds key material or message text.

#include <stdexcept>

namespace corvane::store {

class MailCryptoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace corvane::store
