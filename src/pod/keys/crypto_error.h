#pragma once
// Failures inside the cryptographic primitives (bad padding, malformed keys, a library
// call that failed). The key manager turns them into the texts the user sees.

#include <stdexcept>

namespace corvane::pod {

class CryptoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace corvane::pod
