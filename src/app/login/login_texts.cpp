/*
 * Builds the fixed wording of the login screen from the two values passed in, the server list
 * address and the product name. It keeps no state, so each call makes its result afresh. The
 * button ids are also the strings that LoginViewModel::activate() compares with, so an id changed
 * here alone would leave its button doing nothing.
 */
#include "app/login/login_texts.h"

#include "app/shell/help_text.h"

namespace corvane {

// The list address is used twice for Register: inside the help sentence and as the entry's link,
// which the other three leave empty. The help pieces carry no space at their ends, as putting them
// together is left to markdownHelpText(); only round the address, which is joined with +, are the
// spaces written out.
std::vector<LoginButton> loginButtons(const QString& solidServerListUrl)
{
    return {
        { QStringLiteral("login"), QStringLiteral("Login"),
            markdownHelpText(QStringLiteral("**Login**"),
                { QStringLiteral("Tap here to log in to a Solid server of your choice to access your"),
                    QStringLiteral("private data. If a cached session exists for the specified server it will be"),
                    QStringLiteral("reused automatically. If the cached session belongs to a different server it"),
                    QStringLiteral("will be cleared and a fresh browser login will be initiated against the newly"),
                    QStringLiteral("specified server. Otherwise a browser popup will connect you to the specified"),
                    QStringLiteral("Solid server where you can log in with your username and password. This app"),
                    QStringLiteral("does not need to know your username or password. The app will use a token from"),
                    QStringLiteral("the server to establish your secure connection.") }),
            {} },
        { QStringLiteral("continue"), QStringLiteral("Continue"),
            markdownHelpText(QStringLiteral("**Continue**"),
                { QStringLiteral("Tap here to continue on to the app. If a cached login session"),
                    QStringLiteral("exists it will be used automatically. If no cached session is available you"),
                    QStringLiteral("will be asked to log in with the Login button, as your email is kept in your"),
                    QStringLiteral("Data Vault.") }),
            {} },
        { QStringLiteral("register"), QStringLiteral("Register"),
            markdownHelpText(QStringLiteral("**Register**"),
                { QStringLiteral("Tap here to connect to your Solid server of choice to register for"),
                    QStringLiteral("an account. Once you have an account on any Solid server of choice you will be"),
                    QStringLiteral("able to save data onto your Data Vault on that server. Many Solid servers are"),
                    QStringLiteral("available, or you can host your own free community supported server. There are"),
                    QStringLiteral("freely available servers, commercial servers, and government run servers"),
                    QStringLiteral("available. See ") + solidServerListUrl
                        + QStringLiteral(" for some available Solid"),
                    QStringLiteral("servers.") }),
            solidServerListUrl },
        { QStringLiteral("info"), QStringLiteral("Info"),
            markdownHelpText(QStringLiteral("**Support**"),
                { QStringLiteral("Tap here to be taken to the app help and support documentation. The"),
                    QStringLiteral("actual help page navigated to on your browser depends on the particular app.") }),
            {} },
    };
}

QString loginTitle(const QString& productName)
{
    // QString::replace() changes the string in place, so it works on a copy of the name.
    QString title = productName;
    // The spaces are part of the match: "A - B" becomes the two lines "A" and "B", while "A-B"
    // stays as it is.
    return title.replace(QStringLiteral(" - "), QStringLiteral("\n"));
}

} // namespace corvane
