/*
 * Carries out the commands that look at or change the signed-in user's Pod from a terminal.
 * podCommand checks the words, opens a PodSession and hands its client to list, get, put, remove
 * or changeKey; whoamiCommand opens the same kind of session just to print who is signed in.
 * unlock runs only where encrypted data is touched: in get after a read that failed for want of a
 * key, in put before an encrypted write. Results go to standard output and prompts to standard
 * error. Apart from that failed read, errors leave through the returned task.
 */
#include "cli/pod_command.h"

#include "cli/output.h"
#include "cli/session_profile.h"
#include "pod/client/pod_client.h"
#include "pod/keys/key_manager.h"
#include "pod/keys/key_texts.h"

#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace corvane::cli {

// The extern declarations in the header give both usage texts external linkage; a const array at
// namespace scope would otherwise be visible in this file only.
const char kWhoamiUsage[] = "usage: corvane-cli whoami [--profile DIR] [--server URL]";
const char kPodUsage[] = "usage: corvane-cli pod ls [PATH] [--json] | get PATH | put [--plain] [--overwrite] PATH | rm PATH"
                         " | change-key [--profile DIR] [--server URL]";
namespace {

using pod::PodClient;


// One line from the terminal with echo off, so the key never shows on screen.
QString readHiddenLine(const QString& prompt)
{
    // The prompt stays off standard output, so a redirected `pod get` holds nothing but the file's
    // text.
    QTextStream(stderr) << prompt << Qt::flush;
    std::string line;
#ifdef Q_OS_WIN
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode fails when standard input is a pipe or a file; the line is then read without
    // touching any mode.
    const bool console = GetConsoleMode(input, &mode);
    if (console)
        SetConsoleMode(input, mode & ~ENABLE_ECHO_INPUT);
    std::getline(std::cin, line);
    if (console)
        SetConsoleMode(input, mode);
#else
    termios saved{};
    // `saved` is filled only when both calls succeed, so the old settings are put back under the
    // same condition. Input from a pipe skips both steps.
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios hidden = saved;
        hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &hidden);
    }
    // At the end of input the line stays empty, which the callers treat as no key given.
    std::getline(std::cin, line);
    if (terminal)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
#endif
    // With echo off the user's Enter does not move the cursor, so the line break is written here.
    QTextStream(stderr) << '\n';
    return QString::fromStdString(line);
}

// The signed-in user's Pod, over the profile's session (`corvane-cli login`, or client
// credentials in the environment).
struct PodSession {
    // Members are destroyed in reverse order: the client goes before the session and secret store
    // it was built on. Keep `cli` first.
    std::unique_ptr<CliSession> cli;
    std::unique_ptr<PodClient> pod;
};

QCoro::Task<PodSession> openPodSession(ProfileOptions profile)
{
    PodSession opened;
    opened.cli = co_await openSignedInSession(std::move(profile));
    opened.pod = std::make_unique<PodClient>(opened.cli->session(), opened.cli->secrets(), opened.cli->secretScope());
    // Awaited before the session is handed out, because whoamiCommand reads podRoot() afterwards
    // without waiting.
    co_await opened.pod->podRootOf();
    co_return opened;
}

// Unlocks the Pod's encrypted data; on a Pod without keys this chooses the security key.
QCoro::Task<void> unlock(PodClient& client)
{
    pod::KeyManager& keys = client.keys();
    // Already unlocked: no prompt, and the environment is not even read.
    if (co_await keys.hasSecurityKey())
        co_return;
    const bool firstUse = !co_await keys.podHasKeys();
    QString key = qEnvironmentVariable("CORVANE_SECURITY_KEY");
    if (key.isEmpty()) {
        key = readHiddenLine(firstUse ? QStringLiteral("Choose a security key for this Pod: ") : QStringLiteral("Security key: "));
        // Only a key typed for a Pod without keys is asked for twice, since a typing slip would
        // become the Pod's key. A key from the environment is taken as it is.
        if (firstUse && readHiddenLine(QStringLiteral("Repeat the security key: ")) != key)
            throw pod::PodError("The two security keys differ");
    }
    // Two empty answers count as equal above, so the empty key has to be refused here.
    if (key.isEmpty())
        throw pod::PodError("No security key given");
    co_await keys.initialisePodKeys(key);
}

} // namespace

QCoro::Task<int> whoamiCommand(QStringList args)
{
    ProfileOptions profile = takeProfileOptions(args);
    if (!args.isEmpty()) {
        throw std::invalid_argument(kWhoamiUsage);
    }
    const PodSession opened = co_await openPodSession(std::move(profile));
    QTextStream out(stdout);
    out << "WebID: " << opened.pod->webId().value_or(QString()) << '\n';
    out << "Pod: " << opened.pod->podRoot().toString() << '\n';
    co_return 0;
}

namespace {

QCoro::Task<int> list(PodClient& client, QString path, bool json)
{
    QUrl url = co_await client.resolve(path);
    const pod::ContainerListing listing = co_await client.listContainer(url);
    QTextStream out(stdout);
    // Containers come before files. In plain text a trailing slash marks them; in JSON the name
    // has no slash and the `container` field tells them apart.
    for (const QString& name : listing.containerNames())
        out << (json ? jsonLine({{"name", name.toStdString()}, {"container", true}}) : name + QLatin1Char('/')) << '\n';
    for (const QString& name : listing.fileNames())
        out << (json ? jsonLine({{"name", name.toStdString()}, {"container", false}}) : name) << '\n';
    co_return 0;
}

QCoro::Task<int> get(PodClient& client, QString path)
{
    QString text;
    bool needsKey = false;
    // Reading first means a plain file never asks for a key. The handler only sets a flag because
    // C++ does not allow co_await inside a catch block.
    try {
        text = co_await client.readResource(path);
    } catch (const pod::SecurityKeyError&) {
        needsKey = true;  // an encrypted file: unlock, then read again
    }
    if (needsKey) {
        co_await unlock(client);
        text = co_await client.readResource(path);
    }
    QTextStream(stdout) << text << Qt::flush;
    co_return 0;
}

QCoro::Task<int> put(PodClient& client, QStringList args)
{
    pod::WriteOptions options;
    QString path;
    for (const QString& arg : args) {
        if (arg == QLatin1String("--plain"))
            options.encrypted = false;
        else if (arg == QLatin1String("--overwrite"))
            options.overwrite = true;
        else if (path.isEmpty() && !arg.startsWith(QLatin1String("--")))
            path = arg;
        else
            throw std::invalid_argument(kPodUsage);
    }
    if (path.isEmpty())
        throw std::invalid_argument(kPodUsage);
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        throw pod::PodError("Cannot read standard input");
    const QString text = QString::fromUtf8(input.readAll());
    if (options.encrypted)
        co_await unlock(client);
    co_await client.writeResource(path, text, options);
    co_return 0;
}

QCoro::Task<int> remove(PodClient& client, QString path)
{
    if (path.endsWith(QLatin1Char('/')) && !pod::isAbsoluteUrl(path)) {
        // A folder of the data directory, with everything in it.
        QString folder = path.chopped(1);
        // Splits parent and name: "a/b/" gives parent "a" and name "b". For "notes/" there is no
        // slash left, so the parent is empty and mid(0) keeps the whole name.
        const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
        co_await client.deleteContainer(slash < 0 ? QString() : folder.left(slash), folder.mid(slash + 1));
        co_return 0;
    }
    co_await client.deleteFile(co_await client.resolve(path));
    co_return 0;
}

// Changes the security key: the current key and the new one from the environment
// (CORVANE_SECURITY_KEY, CORVANE_NEW_SECURITY_KEY), else typed, the new one twice.
QCoro::Task<int> changeKey(PodClient& client)
{
    QString oldKey = qEnvironmentVariable("CORVANE_SECURITY_KEY");
    if (oldKey.isEmpty())
        oldKey = readHiddenLine(QStringLiteral("Current security key: "));
    QString newKey = qEnvironmentVariable("CORVANE_NEW_SECURITY_KEY");
    if (newKey.isEmpty()) {
        newKey = readHiddenLine(QStringLiteral("New security key: "));
        if (readHiddenLine(QStringLiteral("Repeat the new security key: ")) != newKey)
            throw pod::PodError("The two security keys differ");
    }
    // Checked after both keys are known, so nothing on the Pod has changed when one is missing.
    if (oldKey.isEmpty() || newKey.isEmpty())
        throw pod::PodError("No security key given");
    const QStringList unreadable = co_await client.keys().changeSecurityKey(oldKey, newKey);
    QTextStream(stdout) << pod::key_texts::keyChanged(unreadable) << '\n';
    co_return 0;
}

} // namespace

QCoro::Task<int> podCommand(QStringList args)
{
    ProfileOptions profile = takeProfileOptions(args);
    const QString action = args.value(0);
    QStringList rest = args.mid(1);
    // The flag is removed for `ls` only. In `get a --json` it stays in `rest`, which then has two
    // words and is refused below.
    const bool json = action == QLatin1String("ls") && takeFlag(rest, QStringLiteral("--json"));
    const bool changingKey = action == QLatin1String("change-key");
    const bool known = action == QLatin1String("ls") || action == QLatin1String("get") || action == QLatin1String("put")
                       || action == QLatin1String("rm") || changingKey;
    // With no arguments `action` is empty and so unknown. change-key takes no further word, get
    // and rm exactly one, ls none or one; put checks its own words later, once the session is
    // open.
    if (!known || (changingKey && !rest.isEmpty())
        || (action != QLatin1String("put") && !changingKey && rest.size() != 1
            && !(action == QLatin1String("ls") && rest.isEmpty())))
        throw std::invalid_argument(kPodUsage);
    // Lives in this coroutine's frame until the awaited command ends, which keeps the `client`
    // reference valid throughout.
    const PodSession opened = co_await openPodSession(std::move(profile));
    PodClient& client = *opened.pod;
    if (action == QLatin1String("ls"))
        co_return co_await list(client, rest.value(0), json);
    if (action == QLatin1String("get"))
        co_return co_await get(client, rest.first());
    if (action == QLatin1String("put"))
        co_return co_await put(client, rest);
    if (changingKey)
        co_return co_await changeKey(client);
    co_return co_await remove(client, rest.first());
}

} // namespace corvane::cli
