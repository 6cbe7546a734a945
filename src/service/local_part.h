#pragma once
// Which local parts may be claimed: letters, digits, ".", "-" and "_", 1 to 64 characters,
// no leading or trailing dot, no two dots in a row, and none of the names that mail
// systems reserve for their operators.

#include <QString>

#include <optional>

namespace corvane::service {

/// The reason `localPart` cannot be claimed, for the user; none when it can.
std::optional<QString> localPartProblem(const QString& localPart);

} // namespace corvane::service
