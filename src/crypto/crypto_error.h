#pragma once
// Failures inside the cryptographic primitives (bad padding, a wrong tag, malformed keys, a
// library call that failed). `what()` never holds key material or plain text. Each layer
// turns it into its own error: the key manager into the texts the user sees, the store
// into MailCryptoError.

#include <stdexcept>

namespace corvane::crypto {

class CryptoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace corvane::crypto
