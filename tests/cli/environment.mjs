// The environment every command-line suite runs corvane-cli in: a home of its own (no
// keychain, no settings of the machine's user), signed in as `user` of the test Solid server
// with client credentials, and the made-up security key the suites unlock the seeded
// users' Pods with. `extra` adds or replaces variables.
import path from 'node:path';

export const testSecurityKey = 'made-up test security key';

export function cliEnvironment(home, user, extra = {}) {
  return {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_DATA_HOME: path.join(home, 'data'),
    CORVANE_CLIENT_ID: user.clientId,
    CORVANE_CLIENT_SECRET: user.clientSecret,
    CORVANE_SECURITY_KEY: testSecurityKey,
    ASAN_OPTIONS: process.env.ASAN_OPTIONS ?? 'detect_leaks=0',
    QT_QPA_PLATFORM: 'offscreen',
    ...extra,
  };
}
