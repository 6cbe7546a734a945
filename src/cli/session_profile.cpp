/*
 * Turns a profile directory, command-line options and environment variables into a signed-in
 * session. Commands take their profile options out of the arguments, either directly or through
 * runProfileCommand, and pass them to openSignedInSession. That reads the profile, settles the
 * server, and then signs in with client credentials or continues the stored session. The profile
 * file and the stored session are both found by the profile directory, so the same directory must
 * be used on later runs.
 */
#include "cli/session_profile.h"

#include "base/app_settings.h"
#include "pod/auth/keychain_secret_store.h"
#include "pod/auth/provider_discovery.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace corvane::cli {
namespace {

const char kProfileFile[] = "session.json";

QString profileFile(const QString& directory)
{
    return QDir(directory).filePath(QString::fromLatin1(kProfileFile));
}

QString text(const nlohmann::json& json, const char* key)
{
    // A missing field and one that is not a string both read as empty, so callers test isEmpty()
    // rather than expect an error.
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

QString defaultProfileDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/corvane/cli");
}

QString environment(const char* name)
{
    // A variable holding only spaces counts as unset.
    return qEnvironmentVariable(name).trimmed();
}

} // namespace

std::optional<SessionProfile> SessionProfile::load(const QString& directory)
{
    QFile file(profileFile(directory));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // The last argument turns exceptions off: broken JSON gives a discarded value, which is no
    // object and so ends as no profile.
    const auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    return SessionProfile{text(json, "server"), text(json, "webId"), text(json, "clientId")};
}

void SessionProfile::save(const QString& directory) const
{
    nlohmann::ordered_json json;
    json["server"] = server.toStdString();
    json["webId"] = webId.toStdString();
    json["clientId"] = clientId.toStdString();
    // The result is not looked at; if the directory could not be made, opening the file below
    // fails and is reported.
    QDir().mkpath(directory);
    // QSaveFile writes a temporary file and puts it in place on commit, so a failed write leaves
    // the earlier profile as it was.
    QSaveFile file(profileFile(directory));
    const QByteArray bytes = QByteArray::fromStdString(json.dump(2)) + '\n';
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(QStringLiteral("Cannot write the profile %1").arg(file.fileName()).toStdString());
}

void SessionProfile::remove(const QString& directory)
{
    QFile::remove(profileFile(directory));
}

std::optional<QString> takeOption(QStringList& args, const QString& name)
{
    // Takes the first occurrence only. From `--cc x pull` it returns x and leaves `pull`; a
    // repeated option stays in the list for the next call.
    const qsizetype index = args.indexOf(name);
    if (index < 0)
        return std::nullopt;
    if (index + 1 >= args.size())
        throw std::invalid_argument(QStringLiteral("%1 needs a value").arg(name).toStdString());
    const QString value = args.at(index + 1);
    args.remove(index, 2);
    return value;
}

ProfileOptions takeProfileOptions(QStringList& args)
{
    ProfileOptions options;
    options.directory = takeOption(args, QStringLiteral("--profile")).value_or(defaultProfileDirectory());
    options.server = takeOption(args, QStringLiteral("--server"));
    return options;
}

QCoro::Task<int> runProfileCommand(QStringList args, const char* usage, ProfileCommand command, QStringList verbs)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    try {
        // Taken out first, so that args.first() is the verb even in `--profile d pull`.
        ProfileOptions options = takeProfileOptions(args);
        if (args.isEmpty() || (!verbs.isEmpty() && !verbs.contains(args.first())))
            throw std::invalid_argument(usage);
        const int code = co_await command(std::move(options), std::move(args), out);
        out.flush();
        // Caught before std::exception, its base class, or usage errors would end with code 1. It
        // also catches those thrown by the command itself.
        co_return code;
    } catch (const std::invalid_argument& error) {
        err << error.what() << '\n';
        co_return 2;
    } catch (const std::exception& error) {
        // Results printed before the failure are written out ahead of the error text.
        out.flush();
        err << error.what() << '\n';
        co_return 1;
    }
}

QString sessionStoreKey(const QString& profileDirectory)
{
    // The absolute path makes a relative and a full spelling of one directory share a key. A
    // changed prefix would leave saved sessions unfound.
    return QStringLiteral("corvane-cli.session:") + QDir(profileDirectory).absolutePath();
}

CliSession::CliSession(std::unique_ptr<pod::SecretStore> secrets, const QString& profileDirectory)
    : scope_(QDir(profileDirectory).absolutePath()), secrets_(std::move(secrets))
{
    // `secrets` must not be null, as it is dereferenced below. Only the store key differs from the
    // application's settings, giving each profile its own saved session.
    pod::SolidSessionOptions options = pod::SolidSessionOptions::fromAppSettings();
    options.storeKey = sessionStoreKey(profileDirectory);
    session_ = std::make_unique<pod::SolidSession>(*secrets_, options);
}

QCoro::Task<std::unique_ptr<CliSession>> openSignedInSession(ProfileOptions options,
                                                             std::unique_ptr<pod::SecretStore> secrets)
{
    if (!secrets)
        secrets = pod::deviceSecretStore();
    auto cli = std::make_unique<CliSession>(std::move(secrets), options.directory);
    const auto profile = SessionProfile::load(options.directory);
    // --server wins over the profile's server; an empty one in the profile counts as none.
    const std::optional<QString> server = options.server ? options.server
        : profile && !profile->server.isEmpty()           ? std::optional<QString>(profile->server)
                                                          : std::nullopt;

    const QString secret = environment("CORVANE_CLIENT_SECRET");
    QString clientId = environment("CORVANE_CLIENT_ID");
    if (clientId.isEmpty() && profile)
        clientId = profile->clientId;
    // Both parts are needed: a secret without an id from either source falls through to the stored
    // session. The default server is used on this path only.
    if (!secret.isEmpty() && !clientId.isEmpty()) {
        const QUrl url = pod::normaliseServerUrl(server.value_or(appSettings().defaultSolidServer));
        co_await cli->session().signInWithClientCredentials(url, clientId, secret, /*remember=*/false);
        co_return cli;
    }
    const std::optional<QUrl> url = server ? std::optional<QUrl>(pod::normaliseServerUrl(*server)) : std::nullopt;
    if (!co_await cli->session().continueStoredSession(url)) {
        // Tells a sign-in saved for another server from no sign-in at all. The secret store is
        // read last, only when a server and a profile are known.
        if (url && profile && !profile->server.isEmpty() && co_await cli->secrets().read(sessionStoreKey(options.directory)))
            throw pod::SignInError(QStringLiteral("The saved sign-in is with %1, not %2: run corvane-cli login --server %2 "
                                                  "to sign in there")
                                       .arg(profile->server, url->toString())
                                       .toStdString());
        throw pod::SignInError("Not logged in: run corvane-cli login first");
    }
    co_return cli;
}

} // namespace corvane::cli
