#pragma once
// One hook that puts every process-wide value back to how the program started, so the
// next user who signs in within the same process inherits nothing of the previous one.
// Whoever keeps process-wide state registers a reset here; sign-out runs them all.

#include <QString>

#include <functional>

namespace corvane {

using ProcessResetId = quint64;

/// Registers `reset` under `name` (the name appears only in the log when a reset fails).
/// Resets run in registration order.
ProcessResetId registerProcessReset(QString name, std::function<void()> reset);
void unregisterProcessReset(ProcessResetId id);

/// Runs every registered reset. A reset that throws is logged and the others still run.
void resetProcessState();

} // namespace corvane
