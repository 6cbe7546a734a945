#include "base/preference_store.h"

#include <QHash>
#include <QSettings>
#include <QStandardPaths>

#include <mutex>
#include <stdexcept>

namespace corvane {
namespace {

class MemoryPreferenceStore final : public PreferenceStore {
public:
    std::optional<QVariant> value(const QString& key) override
    {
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
    explicit SettingsPreferenceStore(const QString& path) : m_settings(path, QSettings::IniFormat) {}

    std::optional<QVariant> value(const QString& key) override
    {
        check("read");
        if (!m_settings.contains(key))
            return std::nullopt;
        return m_settings.value(key);
    }
    void setValue(const QString& key, const QVariant& value) override
    {
        m_settings.setValue(key, value);
        m_settings.sync();
        check("write");
    }
    void remove(const QString& key) override
    {
        m_settings.remove(key);
        m_settings.sync();
        check("write");
    }

private:
    void check(const char* what)
    {
        if (m_settings.status() == QSettings::AccessError)
            throw std::runtime_error(std::string("cannot ") + what + " preferences at " + m_settings.fileName().toStdString());
        if (m_settings.status() == QSettings::FormatError)
            throw std::runtime_error("preferences file is damaged: " + m_settings.fileName().toStdString());
    }
    QSettings m_settings;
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
