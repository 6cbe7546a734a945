#pragma once
// File names for messages whose ids come from other people. A delivered message's id is
// chosen by its sender and becomes a file name when the message is moved or repaired; an
// id that is not one plain path segment could steer that write elsewhere in the Pod. Such
// a message gets a name derived from a digest of its id instead; readers find the file
// again through the message's `sourceFile`, never by recomputing the name from the id.

#include "model/message.h"

#include <QString>
#include <QStringView>

namespace corvane {

/// False for an empty text, "." and "..", and any text holding "/", "\\", "#", "?",
/// "%" or a control character.
bool isSafeFileNameSegment(QStringView text);

/// `mailFileNameFor(folder, id)` when both the id and that name are safe segments and the
/// name is an ordinary message file name (one the folder's listing shows, not starting
/// with "."); otherwise "id-" followed by 32 hexadecimal digits of the id's SHA-256 and ".ttl".
QString safeMailFileNameFor(const QString& folder, const QString& id);
QString safeMailFileName(const QString& folder, const Message& message);

/// `name` with "-{n}" put before its ".ttl" ending: another name for the same message
/// when its usual one is taken by a different message.
QString numberedFileName(const QString& name, int n);

} // namespace corvane
