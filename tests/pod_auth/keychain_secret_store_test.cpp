#include "pod/auth/keychain_secret_store.h"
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

} // namespace
} // namespace corvane::pod
