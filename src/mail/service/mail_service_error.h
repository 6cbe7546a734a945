#pragma once
// The one error type of the mail service client: `what()` is the text the screens show.

#include <stdexcept>

namespace corvane {

class MailServiceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace corvane
