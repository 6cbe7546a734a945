#pragma once
// Makes a fresh account with a Pod on the test Solid server through its account API, so
// the desktop test starts on a Pod nobody else's test has touched (its keys not yet made).

#include "support/solid_fixture.h"

#include <QCoro/QCoroTask>

namespace corvane::test {

/// A new user named `podName` with a made-up password; its WebID, Pod root and client
/// credentials filled in.
QCoro::Task<SolidTestUser> createSolidAccount(QUrl serverBase, QString podName);

/// A Pod name no earlier run used ("gui" and eight hex digits).
QString freshPodName();

} // namespace corvane::test
