#pragma once
// Sign-in without a person, for scripted runs (the local demo run under Xvfb, automation):
// client credentials issued by the Solid server's account page and the Pod's security key,
// given in the environment as for corvane-cli: CORVANE_CLIENT_ID, CORVANE_CLIENT_SECRET and
// CORVANE_SECURITY_KEY. They are secrets: never logged, and taken out of the environment
// when read, so that programs this one starts (the browser, links) do not inherit them.

#include <QString>

#include <optional>

namespace corvane {

struct AutomatedSignIn {
    QString clientId;
    QString clientSecret;
    QString securityKey; // empty: the key prompt waits for the user
};

/// The credentials in the environment, removed from it; none unless both the client id
/// and the client secret are set (the security key alone is removed and ignored).
std::optional<AutomatedSignIn> takeAutomatedSignIn();

} // namespace corvane
