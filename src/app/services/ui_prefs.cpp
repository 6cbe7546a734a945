/*
 * Holds three display preferences as process-wide observables and copies them to and from the
 * preference store. A load publishes the stored value or the default; a setter publishes first and
 * writes afterwards, so a failed write still leaves the new choice in force for this run.
 * Exceptions derived from std::exception are logged here and do not reach the caller.
 */
#include "app/services/ui_prefs.h"

#include "base/log.h"
#include "base/preference_store.h"

#include <exception>

namespace corvane {
namespace {

constexpr QStringView kModule = u"ui_prefs";

QString describe(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

Observable<QString>& selectedPageId()
{
    // Built on the first call and shared by reference afterwards, so observers and setters work on
    // the same object.
    static Observable<QString> value(QStringLiteral("inbox"));
    return value;
}

Observable<bool>& compactDensity()
{
    static Observable<bool> value(false);
    return value;
}

Observable<bool>& newMailNotifications()
{
    static Observable<bool> value(true);
    return value;
}

QCoro::Task<void> loadSelectedPage()
{
    try {
        const auto stored = preferenceStore().value(QString::fromLatin1(kSelectedPageKey));
        // A missing entry publishes "inbox", while a read that throws skips this line and keeps
        // the current value.
        selectedPageId().set(stored ? stored->toString() : QStringLiteral("inbox"));
    } catch (const std::exception& error) {
        logLine(kModule, QStringLiteral("failed to load selected page: ") + describe(error));
    }
    // With no co_await in the body, this statement is what makes the function a coroutine.
    co_return;
}

QCoro::Task<void> setSelectedPage(QString page)
{
    // Choosing the page already shown neither publishes nor writes again.
    if (selectedPageId().value() == page)
        co_return;
    selectedPageId().set(page);
    try {
        preferenceStore().setValue(QString::fromLatin1(kSelectedPageKey), page);
    } catch (const std::exception& error) {
        logLine(kModule, QStringLiteral("failed to persist selected page: ") + describe(error));
    }
}

QCoro::Task<void> loadCompactDensityPreference()
{
    try {
        const auto stored = preferenceStore().value(QString::fromLatin1(kCompactDensityKey));
        compactDensity().set(stored ? stored->toBool() : false);
    } catch (const std::exception& error) {
        logLine(kModule, QStringLiteral("failed to load density preference: ") + describe(error));
    }
    co_return;
}

QCoro::Task<void> setCompactDensity(bool compact)
{
    // Published without comparing, so setting the same value again still writes to the store.
    compactDensity().set(compact);
    try {
        preferenceStore().setValue(QString::fromLatin1(kCompactDensityKey), compact);
    } catch (const std::exception& error) {
        logLine(kModule, QStringLiteral("failed to persist density preference: ") + describe(error));
    }
    co_return;
}

QCoro::Task<void> loadNewMailNotificationsPreference()
{
    try {
        const auto stored = preferenceStore().value(QString::fromLatin1(kNewMailNotificationsKey));
        // The fallback is true, matching the initial value: notifications stay on until a stored
        // choice says otherwise.
        newMailNotifications().set(stored ? stored->toBool() : true);
    } catch (const std::exception& error) {
        logLine(kModule, QStringLiteral("failed to load notification preference: ") + describe(error));
    }
    co_return;
}

QCoro::Task<void> setNewMailNotifications(bool on)
{
    newMailNotifications().set(on);
    try {
        preferenceStore().setValue(QString::fromLatin1(kNewMailNotificationsKey), on);
    } catch (const std::exception& error) {
        logLine(kModule, QStringLiteral("failed to persist notification preference: ") + describe(error));
    }
    co_return;
}

} // namespace corvane
