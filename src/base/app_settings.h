#pragma once
// Product-wide settings: every value the program needs that is not a format constant.
// Defaults are compiled in; a configuration file and then environment variables override
// them, so that the local run and the tests can point the program at local servers.
//
// Configuration file: $CORVANE_CONFIG, else $XDG_CONFIG_HOME/corvane/corvane.conf
// (INI, keys as below). Environment: CORVANE_ + the key in upper snake case, e.g.
// CORVANE_DEFAULT_SOLID_SERVER.

#include <QHash>
#include <QString>
#include <QStringList>

namespace corvane {

struct AppSettings {
    // Product identity (constants of the program, kept here so every screen reads one place).
    QString productName = QStringLiteral("Corvane");

    // The product's mail service.
    QString serviceBaseUrl = QStringLiteral("https://mail.corvane.app");  // key: service_base_url
    QString mailDomain = QStringLiteral("corvane.app");                   // key: mail_domain
    QString productWebSite = QStringLiteral("https://corvane.app");       // key: product_web_site
    QString supportAddress = QStringLiteral("support@corvane.app");      // key: support_address
    // The product's changelog: the newest version it names is offered as an update.
    QString changelogUrl = QStringLiteral("https://corvane.app/CHANGELOG.md");  // key: changelog_url

    // Solid.
    QString defaultSolidServer = QStringLiteral("https://solidcommunity.net");  // key: default_solid_server
    QString solidServerListUrl = QStringLiteral("https://solidproject.org/users/get-a-pod");  // key: solid_server_list_url
    QString customRedirectScheme = QStringLiteral("app.corvane.desktop");  // key: custom_redirect_scheme
    QString loopbackRedirectUri = QStringLiteral("http://localhost:4400/redirect.html");  // key: loopback_redirect_uri
    // A client registered beforehand at the Solid server (a local server cannot fetch the
    // client profile document): browser sign-ins use it instead of registering anew, so a
    // mail service can be told which client's ID tokens to accept. Empty: none.
    QString solidClientId;  // key: solid_client_id

    // Microsoft identity platform (public client; the ID is not a secret).
    QString microsoftApplicationId = QStringLiteral("3d1a6a64-6f3c-4b5e-9a57-0c0f9f6c2b11");  // key: microsoft_application_id
    QString microsoftAuthorizeEndpoint
        = QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/authorize");  // key: microsoft_authorize_endpoint
    QString microsoftTokenEndpoint
        = QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/token");  // key: microsoft_token_endpoint
    QString microsoftIssuer = QStringLiteral("https://login.microsoftonline.com/common/v2.0");  // key: microsoft_issuer
    // Scopes asked for, separated by spaces: sign-in, refresh, address, IMAP and SMTP as the user.
    QString microsoftScopes = QStringLiteral(
        "offline_access openid email https://outlook.office.com/IMAP.AccessAsUser.All https://outlook.office.com/SMTP.Send");  // key: microsoft_scopes

    // Where the kept sign-in and the cached security key live: "system" (the device's
    // keychain) or "memory" (this run only, nothing left on the device: the local demo).
    QString deviceKeychain = QStringLiteral("system");  // key: device_keychain

    // SMTP: the domain announced in EHLO; by default the service's mail domain.
    QString ehloDomain;  // key: ehlo_domain (empty: mailDomain)

    // Mail servers: seconds allowed for connecting (with the TLS handshake) and for each wait
    // on a server's reply, so that a stalled server never holds a pull or a send forever.
    QString mailConnectTimeout = QStringLiteral("30");  // key: mail_connect_timeout
    QString mailCommandTimeout = QStringLiteral("60");  // key: mail_command_timeout

    // Published server host names of the provider presets, keyed "{provider}_{protocol}",
    // e.g. "gmail_smtp". Key in the file/environment: provider_host_gmail_smtp.
    QHash<QString, QString> providerHosts;

    QString effectiveEhloDomain() const { return ehloDomain.isEmpty() ? mailDomain : ehloDomain; }
    QString clientProfileDocument() const { return productWebSite + QStringLiteral("/client-profile.jsonld"); }
    QString downloadLink() const { return productWebSite + QStringLiteral("#download"); }
    QStringList redirectUris() const
    {
        return {customRedirectScheme + QStringLiteral("://redirect"), loopbackRedirectUri};
    }
    QString providerHost(const QString& key) const { return providerHosts.value(key); }

    /// Compiled-in defaults only.
    static AppSettings defaults();
    /// Defaults, then the configuration file (if any), then the environment.
    static AppSettings load();
};

/// The settings of this process (a copy: cheap, Qt containers are shared): loaded on first use.
AppSettings appSettings();

/// Replaces the settings of this process (tests, and the CLI's --server option).
void setAppSettings(AppSettings settings);

} // namespace corvane
