// The preference store in its INI file: byte values kept exactly, in files of their own.
#include "base/preference_store.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace corvane {
namespace {

QByteArray everyByteValue()
{
    QByteArray bytes;
    for (int round = 0; round < 4; ++round) {
        for (int value = 0; value < 256; ++value)
            bytes.append(char(value));
    }
    return bytes;
}

TEST(FilePreferenceStore, ByteValuesComeBackAsTheSameBytesAndStayOutOfTheIniFile)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("preferences.ini"));
    const QByteArray bytes = everyByteValue();
    // Keys that differ only in case, and keys that are names of folders themselves.
    const QStringList keys = {QStringLiteral("mail_cache_inbox"), QStringLiteral("mail_cache_Inbox"), QStringLiteral("."),
                              QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral("mail_cache_#folders")};
    {
        auto store = makeFilePreferenceStore(ini);
        for (int i = 0; i < keys.size(); ++i)
            store->setValue(keys[i], bytes + QByteArray::number(i));
        store->setValue(QStringLiteral("corvane.compactDensity"), true);
    }
    auto store = makeFilePreferenceStore(ini);  // a later process
    for (int i = 0; i < keys.size(); ++i) {
        const std::optional<QVariant> value = store->value(keys[i]);
        ASSERT_TRUE(value) << keys[i].toStdString();
        EXPECT_EQ(value->typeId(), QMetaType::QByteArray) << keys[i].toStdString();
        EXPECT_EQ(value->toByteArray(), bytes + QByteArray::number(i)) << keys[i].toStdString();
    }
    EXPECT_EQ(store->value(QStringLiteral("corvane.compactDensity"))->toBool(), true);
    EXPECT_LT(QFile(ini).size(), 200) << "byte values are not written into the INI file";
}

TEST(FilePreferenceStore, AKeyChangesBetweenTextAndBytesAndIsRemovedWhicheverItHolds)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("preferences.ini"));
    const QString key = QStringLiteral("mail_cache_inbox");
    {
        QSettings earlier(ini, QSettings::IniFormat);  // an earlier version kept text here
        earlier.setValue(key, QStringLiteral(R"({"iv":"AAAA","data":"AAAA"})"));
    }
    auto store = makeFilePreferenceStore(ini);
    EXPECT_EQ(store->value(key)->typeId(), QMetaType::QString);

    store->setValue(key, QByteArray("\x00\x01", 2));
    EXPECT_EQ(store->value(key)->toByteArray(), QByteArray("\x00\x01", 2));
    EXPECT_FALSE(QSettings(ini, QSettings::IniFormat).contains(key)) << "the text went with the new value";

    store->setValue(key, QStringLiteral("text again"));
    EXPECT_EQ(*makeFilePreferenceStore(ini)->value(key), QVariant(QStringLiteral("text again")));

    store->setValue(key, QByteArray("bytes"));
    store->remove(key);
    EXPECT_FALSE(store->value(key));
    EXPECT_FALSE(makeFilePreferenceStore(ini)->value(key));
}

TEST(FilePreferenceStore, AByteValueThatCannotBeWrittenIsAnError)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("preferences.ini"));
    QFile blocker(ini + QStringLiteral(".bytes"));  // a file where the folder of byte values belongs
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto store = makeFilePreferenceStore(ini);
    EXPECT_THROW(store->setValue(QStringLiteral("mail_cache_inbox"), QByteArray("bytes")), std::runtime_error);
    EXPECT_FALSE(store->value(QStringLiteral("mail_cache_inbox")));
}

} // namespace
} // namespace corvane
