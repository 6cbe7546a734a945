/*
 * Replaces the log printer with one that appends each line to a list, and puts the previous
 * printer back on destruction. Captured lines are not passed on, and nested captures must end in
 * reverse order of creation.
 */
#pragma once
// Captures the program's log lines for the lifetime of the object.

#include "base/log.h"

#include <QStringList>

namespace corvane::test {

class CapturedLog {
public:
    CapturedLog()
    {
        m_previous = setDebugPrint([this](const QString& line, std::optional<int>) { lines.append(line); });
    }
    ~CapturedLog() { setDebugPrint(m_previous); }
    // The installed printer holds this object's address, so a copy would receive no lines and
    // would restore the previous printer a second time.
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    bool contains(const QString& text) const
    {
        for (const QString& line : lines) {
            if (line.contains(text))
                return true;
        }
        return false;
    }

    QStringList lines;

private:
    LogPrinter m_previous;
};

} // namespace corvane::test
