#pragma once
// A folder's messages keyed by the name of the file each was read from, in the order the
// folder lists its files (listings and the local cache keep that order).

#include "model/message.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace corvane::store {

class MessagesByFile {
public:
    using Entry = std::pair<QString, Message>;

    bool contains(const QString& file) const { return m_index.contains(file); }
    /// The names of `files` that have no message here, in their order.
    QStringList missingFrom(const QStringList& files) const
    {
        QStringList missing;
        for (const QString& file : files) {
            if (!contains(file))
                missing.append(file);
        }
        return missing;
    }
    /// The message of `file`, or null.
    const Message* find(const QString& file) const;
    /// Adds `message` at the end, or replaces the message of `file` in its place.
    void insert(const QString& file, Message message);
    /// Removes `file`; false when it was not there.
    bool remove(const QString& file);

    qsizetype size() const { return static_cast<qsizetype>(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    const std::vector<Entry>& entries() const { return m_entries; }
    auto begin() const { return m_entries.cbegin(); }
    auto end() const { return m_entries.cend(); }
    QStringList fileNames() const;
    QList<Message> messages() const;

    friend bool operator==(const MessagesByFile& a, const MessagesByFile& b) { return a.m_entries == b.m_entries; }

private:
    std::vector<Entry> m_entries;
    QHash<QString, qsizetype> m_index;
};

} // namespace corvane::store
