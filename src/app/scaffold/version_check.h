#pragma once
// The version check of the menu header: the newest version the product's changelog names,
// compared with this program's version.

#include <QString>

#include <optional>

namespace corvane {

/// The first version named by a heading of the changelog ("## 1.4.0", "## [1.4.0] - date",
/// "## v1.4.0"); none when no heading names one.
std::optional<QString> newestVersionIn(const QString& changelog);

/// True when `candidate` is a later version than `current` (dotted numbers compared one by
/// one, missing parts as 0; anything after the numbers is ignored). False when either is
/// not a version.
bool isNewerVersion(const QString& candidate, const QString& current);

} // namespace corvane
