#pragma once
// The device's preference store: per-device values (display preferences, the local mail
// cache). Not the Pod. An interface so tests can use memory and inject failures.
//
// Byte values (QByteArray) come back as bytes, never as text: the local mail cache stores a
// whole folder as one such value.

#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace corvane {

class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;
    /// The stored value, or none. Throws std::runtime_error when the store cannot be read.
    virtual std::optional<QVariant> value(const QString& key) = 0;
    /// Throws std::runtime_error when the value could not be stored.
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual void remove(const QString& key) = 0;
};

/// The store of this process: QSettings in the user's configuration folder unless replaced.
PreferenceStore& preferenceStore();
/// Replaces the process's store (tests; the CLI's profile folder). Takes ownership.
void setPreferenceStore(std::unique_ptr<PreferenceStore> store);

/// A store kept in memory only.
std::unique_ptr<PreferenceStore> makeMemoryPreferenceStore();
/// A store in an INI file at `path` (QSettings). Byte values are kept in files of their
/// own in the folder `path` + ".bytes", one per key: INI escaping would make binary bytes
/// about three times larger, and QSettings would hold them in memory for the whole process.
std::unique_ptr<PreferenceStore> makeFilePreferenceStore(const QString& path);

} // namespace corvane
