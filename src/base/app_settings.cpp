/*
 * Builds the process's settings in layers and keeps one shared copy of them. Loading starts from
 * the compiled-in values and runs the same routine over the configuration file and then the
 * environment, each through its own lookup function, so the later source wins key by key. The
 * result sits behind a mutex: it is loaded when first asked for, handed out by value and replaced
 * as a whole.
 */
#include "base/app_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>

#include <functional>
#include <optional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace corvane {
namespace {

// Ties a key to a pointer to member, so that one loop can write whichever setting the key names.
struct Field {
    const char* key;
    QString AppSettings::*member;
};

// Only settings listed here can be overridden by key; a new member of AppSettings needs a row too.
// productName has none and so stays as compiled in, while the provider hosts are handled apart in
// applySource. Keys are in lower case because envName derives the variable's name by upper-casing
// them.
const std::vector<Field>& fields()
{
    static const std::vector<Field> table = {
        {"service_base_url", &AppSettings::serviceBaseUrl},
        {"mail_domain", &AppSettings::mailDomain},
        {"product_web_site", &AppSettings::productWebSite},
        {"support_address", &AppSettings::supportAddress},
        {"changelog_url", &AppSettings::changelogUrl},
        {"default_solid_server", &AppSettings::defaultSolidServer},
        {"solid_server_list_url", &AppSettings::solidServerListUrl},
        {"custom_redirect_scheme", &AppSettings::customRedirectScheme},
        {"loopback_redirect_uri", &AppSettings::loopbackRedirectUri},
        {"microsoft_application_id", &AppSettings::microsoftApplicationId},
        {"microsoft_authorize_endpoint", &AppSettings::microsoftAuthorizeEndpoint},
        {"microsoft_token_endpoint", &AppSettings::microsoftTokenEndpoint},
        {"microsoft_issuer", &AppSettings::microsoftIssuer},
        {"microsoft_scopes", &AppSettings::microsoftScopes},
        {"ehlo_domain", &AppSettings::ehloDomain},
        {"mail_connect_timeout", &AppSettings::mailConnectTimeout},
        {"mail_command_timeout", &AppSettings::mailCommandTimeout},
        {"solid_client_id", &AppSettings::solidClientId},
        {"device_keychain", &AppSettings::deviceKeychain},
    };
    return table;
}

// The providers' published host names. Keys are "{provider}_{protocol}".
QHash<QString, QString> defaultProviderHosts()
{
    return {
        {QStringLiteral("fastmail_smtp"), QStringLiteral("smtp.fastmail.com")},
        {QStringLiteral("fastmail_imap"), QStringLiteral("imap.fastmail.com")},
        {QStringLiteral("fastmail_pop3"), QStringLiteral("pop.fastmail.com")},
        {QStringLiteral("gmail_smtp"), QStringLiteral("smtp.gmail.com")},
        {QStringLiteral("gmail_imap"), QStringLiteral("imap.gmail.com")},
        {QStringLiteral("gmail_pop3"), QStringLiteral("pop.gmail.com")},
        {QStringLiteral("outlook_smtp"), QStringLiteral("smtp-mail.outlook.com")},
        {QStringLiteral("outlook_imap"), QStringLiteral("outlook.office365.com")},
        {QStringLiteral("microsoft365_smtp"), QStringLiteral("smtp.office365.com")},
        {QStringLiteral("microsoft365_imap"), QStringLiteral("outlook.office365.com")},
        {QStringLiteral("icloud_smtp"), QStringLiteral("smtp.mail.me.com")},
        {QStringLiteral("icloud_imap"), QStringLiteral("imap.mail.me.com")},
        {QStringLiteral("yahoo_smtp"), QStringLiteral("smtp.mail.yahoo.com")},
        {QStringLiteral("yahoo_imap"), QStringLiteral("imap.mail.yahoo.com")},
        {QStringLiteral("yahoo_pop3"), QStringLiteral("pop.mail.yahoo.com")},
        {QStringLiteral("gmail_app_password_page"), QStringLiteral("https://myaccount.google.com/apppasswords")},
        {QStringLiteral("icloud_account_site"), QStringLiteral("https://account.apple.com")},
    };
}

// A CORVANE_CONFIG that is set is used as it stands, with no fallback to the usual place when no
// file exists there.
QString configFilePath(const QProcessEnvironment& env)
{
    if (env.contains(QStringLiteral("CORVANE_CONFIG")))
        return env.value(QStringLiteral("CORVANE_CONFIG"));
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/corvane/corvane.conf");
}

// For example, provider_host_gmail_smtp becomes CORVANE_PROVIDER_HOST_GMAIL_SMTP.
QString envName(const QString& key)
{
    return QStringLiteral("CORVANE_") + key.toUpper();
}

// `lookup` returns nullopt for a key its source lacks, which keeps the value of the earlier layer.
// An empty string is a value like any other and does overwrite.
void applySource(AppSettings& settings, const std::function<std::optional<QString>(const QString&)>& lookup)
{
    for (const Field& field : fields()) {
        if (auto value = lookup(QString::fromLatin1(field.key)))
            settings.*field.member = *value;
    }
    // Only hosts already in the map are looked up, so a source can change a preset's host but not
    // add a new key. The loop walks a separate list of keys because its body writes to the map.
    const auto hostKeys = settings.providerHosts.keys();
    for (const QString& key : hostKeys) {
        if (auto value = lookup(QStringLiteral("provider_host_") + key))
            settings.providerHosts[key] = *value;
    }
}

std::mutex& settingsMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Use this only while holding settingsMutex(). The pointer is null until the first load or
// replacement.
std::unique_ptr<AppSettings>& current()
{
    static std::unique_ptr<AppSettings> settings;
    return settings;
}

} // namespace

AppSettings AppSettings::defaults()
{
    AppSettings settings;
    settings.providerHosts = defaultProviderHosts();
    return settings;
}

AppSettings AppSettings::load()
{
    AppSettings settings = defaults();
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString path = configFilePath(env);
    if (QFileInfo::exists(path)) {
        QSettings file(path, QSettings::IniFormat);
        applySource(settings, [&file](const QString& key) -> std::optional<QString> {
            if (!file.contains(key))
                return std::nullopt;
            return file.value(key).toString();
        });
    }
    applySource(settings, [&env](const QString& key) -> std::optional<QString> {
        const QString name = envName(key);
        if (!env.contains(name))
            return std::nullopt;
        return env.value(name);
    });
    return settings;
}

AppSettings appSettings()
{
    // The lock is held through the load, so threads that arrive together load once. The mutex is
    // not recursive: nothing that load() calls may ask for appSettings().
    std::lock_guard lock(settingsMutex());
    if (!current())
        current() = std::make_unique<AppSettings>(AppSettings::load());
    return *current();
}

// Called before the first appSettings(), this keeps that function from loading the file and
// environment at all. Copies handed out earlier keep their old values.
void setAppSettings(AppSettings settings)
{
    std::lock_guard lock(settingsMutex());
    current() = std::make_unique<AppSettings>(std::move(settings));
}

} // namespace corvane
