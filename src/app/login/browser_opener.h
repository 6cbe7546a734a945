#pragma once
// Opens the sign-in page for the user. Normally the desktop's browser (through the URL
// launcher); CORVANE_OPEN_URL_COMMAND names a program to run instead, with the URL as its
// one argument (no shell), as $BROWSER does for other programs. Automated runs use it to
// sign in without a person at a browser.

#include <QUrl>

namespace corvane {

inline constexpr auto kOpenUrlCommandVariable = "CORVANE_OPEN_URL_COMMAND";

/// Returns false when the page could not be handed to a browser.
bool openSignInPage(const QUrl& url);

} // namespace corvane
