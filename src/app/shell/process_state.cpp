/*
 * Keeps the resets in a map sorted by id. Ids only grow, so walking the map runs the resets in the
 * order they were registered.
 */
#include "app/shell/process_state.h"

#include "base/log.h"

#include <exception>
#include <map>
#include <utility>
#include <vector>

namespace corvane {
namespace {

struct Entry {
    QString name;
    std::function<void()> reset;
};

std::map<ProcessResetId, Entry>& registry()
{
    static std::map<ProcessResetId, Entry> entries;
    return entries;
}

ProcessResetId& lastId()
{
    static ProcessResetId id = 0;
    return id;
}

} // namespace

ProcessResetId registerProcessReset(QString name, std::function<void()> reset)
{
    // Incremented before use, so the first id is 1 and 0 is never handed out.
    const ProcessResetId id = ++lastId();
    registry().emplace(id, Entry { std::move(name), std::move(reset) });
    return id;
}

void unregisterProcessReset(ProcessResetId id)
{
    registry().erase(id);
}

void resetProcessState()
{
    // Copy first: a reset may register or unregister others.
    std::vector<std::pair<ProcessResetId, Entry>> entries(registry().begin(), registry().end());
    for (const auto& [id, entry] : entries) {
        // An earlier reset may have unregistered this one, whose copy is then skipped. A reset
        // registered during the run is not in the copy and waits for the next run.
        if (!registry().count(id))
            continue;
        try {
            entry.reset();
        } catch (const std::exception& error) {
            logLine(
                u"AppShell", QStringLiteral("reset of %1 failed: %2").arg(entry.name, QString::fromUtf8(error.what())));
        }
    }
}

} // namespace corvane
