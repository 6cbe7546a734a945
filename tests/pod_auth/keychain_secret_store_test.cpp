#include "pod/auth/keychain_secret_store.h"
#include "base/app_settings.h"
#include "support/async.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane::pod {
namespace {

using test::runTask;

// Without any keychain service the store must say so (the caller then asks again) and
// must not fall back to keeping the secret in a file.
TEST(KeychainSecretStore, WithoutAKeychainServiceReportsFailureAndWritesNoFile)
{
    QTemporaryDir home;
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.filePath("no-bus").toUtf8());
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    KeychainSecretStore store(QStringLiteral("corvane-test"));
    EXPECT_FALSE(runTask(store.write("session", "refresh-token-value")));
    EXPECT_FALSE(runTask(store.read("session")));
    runTask(store.remove("session"));
    EXPECT_TRUE(QDir(home.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

// `device_keychain` chooses where sign-ins and security keys go. With no keychain service
// reachable, "memory" still keeps a secret for the run (so it never went to the keychain,
// which would have refused it) and writes no file, and the next run (a new store) finds
// nothing; "system" is the keychain, which refuses.
TEST(DeviceSecretStore, MemoryKeepsSecretsForTheRunOnlyAndOutOfTheKeychain)
{
    QTemporaryDir home;
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.filePath("no-bus").toUtf8());
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    struct Case {
        const char* setting;
        bool kept;
    };
    for (const Case c : { Case { "memory", true }, Case { "system", false } }) {
        AppSettings settings = AppSettings::defaults();
        settings.deviceKeychain = QString::fromLatin1(c.setting);
        setAppSettings(settings);
        std::unique_ptr<SecretStore> store = deviceSecretStore();
        EXPECT_EQ(runTask(store->write("security-key", "demo key")), c.kept) << c.setting;
        EXPECT_EQ(runTask(store->read("security-key")), c.kept ? std::optional<QString>("demo key") : std::nullopt)
            << c.setting;
        EXPECT_FALSE(runTask(deviceSecretStore()->read("security-key"))) << c.setting << ": the next run finds nothing";
    }
    setAppSettings(AppSettings::defaults());
    EXPECT_TRUE(QDir(home.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

} // namespace
} // namespace corvane::pod
