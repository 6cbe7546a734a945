#pragma once
// The one error type of envelopes and the local cache's cipher. `what()` is a sentence
// that may be shown to the user or logged: it never holds key material or message text.

#include "crypto/crypto_error.h"

#include <stdexcept>
#include <utility>

namespace corvane::store {

class MailCryptoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Runs `work` and gives its result; a failure of the cryptographic primitives leaves as
/// MailCryptoError with the same text.
template <typename Work>
decltype(auto) withMailCryptoErrors(Work&& work)
{
    try {
        return std::forward<Work>(work)();
    } catch (const crypto::CryptoError& error) {
        throw MailCryptoError(error.what());
    }
}

} // namespace corvane::store
