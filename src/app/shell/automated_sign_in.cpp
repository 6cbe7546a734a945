/*
 * Reads sign-in credentials from the environment once, removing them as it goes.
 */
#include "app/shell/automated_sign_in.h"

#include <QtGlobal>

namespace corvane {
namespace {

QString take(const char* name)
{
    const QString value = qEnvironmentVariable(name);
    // Child processes started later do not inherit the value.
    qunsetenv(name);
    return value;
}

} // namespace

std::optional<AutomatedSignIn> takeAutomatedSignIn()
{
    AutomatedSignIn found { take("CORVANE_CLIENT_ID"), take("CORVANE_CLIENT_SECRET"), take("CORVANE_SECURITY_KEY") };
    // The security key may be empty; the other two are required.
    if (found.clientId.isEmpty() || found.clientSecret.isEmpty())
        return std::nullopt;
    return found;
}

} // namespace corvane
