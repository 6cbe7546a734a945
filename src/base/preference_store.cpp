/*
 * Keeps key-value preferences behind one interface, in memory or on disk, and holds the instance
 * the whole process shares. The disk store splits values by type: byte arrays go to one file per
 * key, everything else to an INI file. Reads look for the byte file first, so a write of either
 * kind also clears the other place. Disk failures surface as std::runtime_error.
 */
#include "base/preference_store.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include <mutex>
#include <stdexcept>

namespace corvane {
namespace {

class MemoryPreferenceStore final : public PreferenceStore {
public:
    std::optional<QVariant> value(const QString& key) override
    {
        // Looking up the entry, not just its value, keeps a stored null QVariant apart from a
        // missing key.
        const auto it = m_values.constFind(key);
        if (it == m_values.constEnd())
            return std::nullopt;
        return *it;
    }
    void setValue(const QString& key, const QVariant& value) override { m_values.insert(key, value); }
    void remove(const QString& key) override { m_values.remove(key); }

private:
    QHash<QString, QVariant> m_values;
};

class SettingsPreferenceStore final : public PreferenceStore {
public:
    explicit SettingsPreferenceStore(const QString& path)
        : m_settings(path, QSettings::IniFormat), m_bytesFolder(path + QStringLiteral(".bytes"))
    {
    }

    std::optional<QVariant> value(const QString& key) override
    {
        QFile bytes(bytesPath(key));
        if (bytes.open(QIODevice::ReadOnly)) {
            QByteArray content = bytes.readAll();
            if (bytes.error() != QFileDevice::NoError)
                fail("cannot read preferences at ", bytes.fileName());
            return QVariant(std::move(content));
        }
        // A file that exists but will not open is an error. Only a missing one falls through to
        // the INI file; otherwise an unreadable value would pass for one that was never set.
        if (bytes.exists())
            fail("cannot read preferences at ", bytes.fileName());
        // QSettings does not throw; it records trouble in its status, which has to be asked for.
        check("read");
        if (!m_settings.contains(key))
            return std::nullopt;
        return m_settings.value(key);
    }
    void setValue(const QString& key, const QVariant& value) override
    {
        if (value.typeId() == QMetaType::QByteArray) {
            // Bytes are written before the old setting is removed. If the run stops in between,
            // both exist and value() returns the new bytes.
            writeBytes(key, value.toByteArray());
            // A value of the same key kept in the INI file by an earlier version goes.
            if (m_settings.contains(key))
                removeSetting(key);
            return;
        }
        // A byte file left behind would hide the new setting, because value() looks there first.
        removeBytes(key);
        m_settings.setValue(key, value);
        // QSettings may delay its writes, so sync forces this one out and lets check see the
        // outcome.
        m_settings.sync();
        check("write");
    }
    void remove(const QString& key) override
    {
        removeBytes(key);
        removeSetting(key);
    }

private:
    [[noreturn]] static void fail(const char* what, const QString& path)
    {
        throw std::runtime_error(what + path.toStdString());
    }
    void check(const char* what)
    {
        if (m_settings.status() == QSettings::AccessError)
            throw std::runtime_error(std::string("cannot ") + what + " preferences at " + m_settings.fileName().toStdString());
        if (m_settings.status() == QSettings::FormatError)
            throw std::runtime_error("preferences file is damaged: " + m_settings.fileName().toStdString());
    }
    void removeSetting(const QString& key)
    {
        m_settings.remove(key);
        m_settings.sync();
        check("write");
    }
    /// One file per key: the key percent-encoded, upper-case letters and dots too, so that
    /// no two keys meet on a file system that ignores case and no name is "." or "..".
    QString bytesPath(const QString& key) const
    {
        static const QByteArray encodedToo = QByteArrayLiteral(".ABCDEFGHIJKLMNOPQRSTUVWXYZ");
        // Slashes are encoded as well, so a key cannot name a subfolder: "Mail.a/b" becomes
        // "%4Dail%2Ea%2Fb".
        return m_bytesFolder + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(key, {}, encodedToo));
    }
    void writeBytes(const QString& key, const QByteArray& bytes)
    {
        if (!QDir().mkpath(m_bytesFolder))
            fail("cannot write preferences at ", m_bytesFolder);
        // Replaced whole or not at all: a value cut short by a crash would read as damaged.
        QSaveFile file(bytesPath(key));
        // Until commit succeeds the data sits in a temporary file, so a short write leaves the
        // former value in place.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            fail("cannot write preferences at ", file.fileName());
    }
    void removeBytes(const QString& key)
    {
        QFile file(bytesPath(key));
        if (file.exists() && !file.remove())
            fail("cannot write preferences at ", file.fileName());
    }

    QSettings m_settings;
    QString m_bytesFolder;
};

std::mutex& storeMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<PreferenceStore>& current()
{
    static std::unique_ptr<PreferenceStore> store;
    return store;
}

} // namespace

PreferenceStore& preferenceStore()
{
    // The lock covers both the test and the creation, so two threads cannot each build a store. It
    // does not cover later use of the returned reference.
    std::lock_guard lock(storeMutex());
    if (!current()) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        current() = makeFilePreferenceStore(folder + QStringLiteral("/corvane/preferences.ini"));
    }
    return *current();
}

void setPreferenceStore(std::unique_ptr<PreferenceStore> store)
{
    std::lock_guard lock(storeMutex());
    // The former store is destroyed here, which ends the life of references handed out earlier.
    // Passing null makes the next preferenceStore() call create the file store again.
    current() = std::move(store);
}

std::unique_ptr<PreferenceStore> makeMemoryPreferenceStore()
{
    return std::make_unique<MemoryPreferenceStore>();
}

std::unique_ptr<PreferenceStore> makeFilePreferenceStore(const QString& path)
{
    return std::make_unique<SettingsPreferenceStore>(path);
}

} // namespace corvane
