#pragma once

#include <stdexcept>
#include <string>

namespace corvane {

/// A stored record of the wrong shape. `what()` names the key and what was wrong.
class ModelFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace corvane
