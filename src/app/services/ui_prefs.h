#pragma once
// Display preferences of this device: the page shown last, compact message rows and desktop
// notifications for new mail.
// Kept in the device's preference store and published as process-wide observable values.
// Never fails: problems are logged ("ui_prefs: ...") and the value in memory stays.

#include "base/observable.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace corvane {

inline constexpr auto kSelectedPageKey = "corvane.selectedPage";
inline constexpr auto kCompactDensityKey = "corvane.compactDensity";
inline constexpr auto kNewMailNotificationsKey = "corvane.newMailNotifications";

/// The folder id (or "feedback", "settings") of the page shown; "inbox" at first.
Observable<QString>& selectedPageId();
/// Compact message rows; false at first.
Observable<bool>& compactDensity();

/// Desktop notifications for new mail in the inbox; true at first.
Observable<bool>& newMailNotifications();

QCoro::Task<void> loadSelectedPage();
QCoro::Task<void> setSelectedPage(QString page);
QCoro::Task<void> loadCompactDensityPreference();
QCoro::Task<void> setCompactDensity(bool compact);
QCoro::Task<void> loadNewMailNotificationsPreference();
QCoro::Task<void> setNewMailNotifications(bool on);

} // namespace corvane
