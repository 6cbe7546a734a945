/*
 * Keeps the messages in a vector, for their order, and a hash from file name to vector position,
 * for lookup. Insertions and removals must update both, so that each stored position stays that of
 * its file's entry.
 */
#include "store/cache/messages_by_file.h"

namespace corvane::store {

const Message* MessagesByFile::find(const QString& file) const
{
    const auto it = m_index.constFind(file);
    return it == m_index.constEnd() ? nullptr : &m_entries[static_cast<size_t>(*it)].second;
}

void MessagesByFile::insert(const QString& file, Message message)
{
    const auto it = m_index.constFind(file);
    if (it != m_index.constEnd()) {
        m_entries[static_cast<size_t>(*it)].second = std::move(message);
        return;
    }
    // size() is read before the append, so it is the position the new entry takes.
    m_index.insert(file, size());
    m_entries.emplace_back(file, std::move(message));
}

bool MessagesByFile::remove(const QString& file)
{
    const auto it = m_index.find(file);
    if (it == m_index.end())
        return false;
    // Copied out first, since the erase invalidates the iterator.
    const qsizetype at = *it;
    m_index.erase(it);
    m_entries.erase(m_entries.begin() + at);
    // Removing b from a:0, b:1, c:2 must leave a:0, c:1. The whole index is walked, so the cost
    // grows with the folder.
    for (auto& position : m_index) {
        if (position > at)
            --position;
    }
    return true;
}

QStringList MessagesByFile::fileNames() const
{
    QStringList names;
    names.reserve(size());
    for (const auto& entry : m_entries)
        names.append(entry.first);
    return names;
}

QList<Message> MessagesByFile::messages() const
{
    QList<Message> list;
    list.reserve(size());
    for (const auto& entry : m_entries)
        list.append(entry.second);
    return list;
}

} // namespace corvane::store
