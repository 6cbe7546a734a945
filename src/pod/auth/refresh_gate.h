#pragma once
// Lets one token refresh run at a time: requests that find one under way wait for it to
// end instead of spending the refresh token a second time.

#include <QObject>

namespace corvane::pod {

class RefreshGate : public QObject {
    Q_OBJECT
public:
    bool busy() const { return busy_; }
    void enter() { busy_ = true; }
    void leave()
    {
        busy_ = false;
        Q_EMIT left();
    }

Q_SIGNALS:
    void left();

private:
    bool busy_ = false;
};

} // namespace corvane::pod
