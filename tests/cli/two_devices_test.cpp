// Two devices on one Pod of the real test Solid server, as two processes: this test process
// is one device (a Pod client holding the keys it unlocked), corvane-cli the other. When
// the other device changes the security key, this one must stop before it wraps a new file
// key with its old master key, and open every file once the new key is entered.
//
// Carol's Pod is this suite's alone (the fixture seeds her for it): changing her key does
// not disturb the suites that share alice's and bob's Pods.
#include "pod_client/signed_in_pod.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace corvane::test {
namespace {

const QString kFirstKey = QStringLiteral("made-up first key of the two-device test");
const QString kSecondKey = QStringLiteral("made-up second key of the two-device test");
const std::string kChangedElsewhere =
    "The Pod's keys were changed on another device. Please enter the security key again.";

struct CliResult {
    int exitCode = -1;
    QString out;
    QString err;
};

// corvane-cli as `user`, with a home and profile of its own (no keychain: every run takes
// the security key from the environment).
class OtherDevice {
public:
    OtherDevice(const SolidTestServer& server, const SolidTestUser& user) : server_(server), user_(user) {}

    CliResult run(const QStringList& args, const std::map<QString, QString>& extra, const QByteArray& input = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home_.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("CORVANE_CLIENT_ID"), user_.clientId);
        env.insert(QStringLiteral("CORVANE_CLIENT_SECRET"), user_.clientSecret);
        if (!env.contains(QStringLiteral("ASAN_OPTIONS")))
            env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        for (const auto& [name, value] : extra)
            env.insert(name, value);
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(qEnvironmentVariable("CORVANE_CLI"),
                      args + QStringList{QStringLiteral("--profile"), home_.filePath(QStringLiteral("profile")),
                                         QStringLiteral("--server"), server_.baseUrl.toString()});
        if (!process.waitForStarted())
            return {};
        process.write(input);
        process.closeWriteChannel();
        if (!process.waitForFinished(180'000))
            process.kill();
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    }

private:
    const SolidTestServer& server_;
    const SolidTestUser& user_;
    QTemporaryDir home_;
};

std::string errorOf(QCoro::Task<void> task)
{
    try {
        runTask(std::move(task));
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

TEST(TwoDevicesOnTheSolidServer, AKeyChangedOnOneStopsTheOtherUntilTheNewKeyIsEntered)
{
    ASSERT_FALSE(qEnvironmentVariable("CORVANE_CLI").isEmpty()) << "CORVANE_CLI names corvane-cli";
    const auto server = requireSolidTestServer();
    ASSERT_GE(server.users.size(), 3) << "the fixture seeds carol for this suite";
    const SolidTestUser& carol = server.users[2];
    const QString folder = uniqueName(QStringLiteral("two-devices-"));
    const auto file = [&](const char* name) { return folder + u'/' + QLatin1String(name); };

    // This device sets up the Pod's keys and writes a file.
    auto here = SignedInPod::signIn(server, carol, false);
    pod::KeyManager& keys = here->pod.keys();
    runTask(keys.initialisePodKeys(kFirstKey));
    runTask(here->pod.writeResource(file("before.ttl"), QStringLiteral("written before the change")));

    // The other device changes the key and writes with the new one.
    OtherDevice other(server, carol);
    const CliResult changed = other.run({QStringLiteral("pod"), QStringLiteral("change-key")},
                                        {{QStringLiteral("CORVANE_SECURITY_KEY"), kFirstKey},
                                         {QStringLiteral("CORVANE_NEW_SECURITY_KEY"), kSecondKey}});
    ASSERT_EQ(changed.exitCode, 0) << changed.err.toStdString();
    EXPECT_EQ(changed.out, QStringLiteral("Your security key was changed.\n"));
    const CliResult written = other.run({QStringLiteral("pod"), QStringLiteral("put"), file("after.ttl")},
                                        {{QStringLiteral("CORVANE_SECURITY_KEY"), kSecondKey}}, "written after it");
    ASSERT_EQ(written.exitCode, 0) << written.err.toStdString();

    // This device still holds the old keys: a new file stops before anything is written,
    // its keys are dropped, and the old key no longer verifies.
    EXPECT_EQ(errorOf(here->pod.writeResource(file("stopped.ttl"), QStringLiteral("never written"))), kChangedElsewhere);
    EXPECT_FALSE(runTask(keys.hasSecurityKey()));

    // Once the new key is entered, every file opens on both devices.
    runTask(keys.setSecurityKey(kSecondKey));
    EXPECT_EQ(runTask(here->pod.readResource(file("before.ttl"))), QStringLiteral("written before the change"));
    EXPECT_EQ(runTask(here->pod.readResource(file("after.ttl"))), QStringLiteral("written after it"));
    runTask(here->pod.writeResource(file("later.ttl"), QStringLiteral("written with the new key")));
    for (const auto& [name, text] : std::map<const char*, QString>{{"before.ttl", QStringLiteral("written before the change")},
                                                                   {"later.ttl", QStringLiteral("written with the new key")}}) {
        const CliResult read =
            other.run({QStringLiteral("pod"), QStringLiteral("get"), file(name)}, {{QStringLiteral("CORVANE_SECURITY_KEY"), kSecondKey}});
        EXPECT_EQ(read.exitCode, 0) << read.err.toStdString();
        EXPECT_EQ(read.out, text) << name;
    }
}

} // namespace
} // namespace corvane::test
