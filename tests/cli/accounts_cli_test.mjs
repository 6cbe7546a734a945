#!/usr/bin/env node
// corvane-cli accounts from end to end against the test Solid server (fixture solid_server)
// and the identity-platform stand-in (fixture identity_platform): add accounts with
// passwords from standard input, the environment and a JSON file, list them (never their
// passwords), sign one in with Microsoft through a "browser" that follows the redirects,
// and remove them all. The second seeded user's Pod holds the accounts.
//
//   accounts_cli_test.mjs PATH_TO_CORVANE_CLI
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { check, finish, step } from './report.mjs';
import { cliEnvironment } from './environment.mjs';

const cli = process.argv[2];
const server = JSON.parse(fs.readFileSync(process.env.CORVANE_TEST_SOLID, 'utf8'));
const identity = JSON.parse(fs.readFileSync(process.env.CORVANE_TEST_IDENTITY, 'utf8'));
const user = server.users[1];
const home = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-accounts-cli-'));
const secrets = ['made-up-outgoing-pass', 'made-up-incoming-pass', 'made-up-env-pass', 'standin.', 'standin-refresh.'];

function environment(extra = {}) {
  return cliEnvironment(home, user, {
    CORVANE_MICROSOFT_APPLICATION_ID: identity.clientId,
    CORVANE_MICROSOFT_AUTHORIZE_ENDPOINT: identity.authorizeEndpoint,
    CORVANE_MICROSOFT_TOKEN_ENDPOINT: identity.tokenEndpoint,
    CORVANE_MICROSOFT_ISSUER: identity.issuer,
    ...extra,
  });
}

const commonArgs = ['--profile', path.join(home, 'profile'), '--server', server.baseUrl];


function noSecretIn(text, where) {
  for (const secret of secrets) check(!text.includes(secret), `no secret in ${where}`, secret);
}

function run(args, { input = '', env = {} } = {}) {
  const result = spawnSync(cli, ['accounts', ...args, ...commonArgs],
    { env: environment(env), input, encoding: 'utf8', timeout: 180_000 });
  if (result.error) throw result.error;
  noSecretIn(result.stdout + result.stderr, `accounts ${args[0]}`);
  return result;
}

function ok(args, options) {
  const result = run(args, options);
  if (result.status !== 0) throw new Error(`accounts ${args.join(' ')} exited with ${result.status}\n${result.stderr}`);
  return result.stdout;
}

const listed = () => ok(['list', '--json']).split('\n').filter(Boolean).map((line) => JSON.parse(line));


// Signs the account in: reads the address from the program's standard error, follows it
// like a browser would (to the program's own loopback listener) and waits for the program.
function signIn(id) {
  return new Promise((resolve, reject) => {
    const child = spawn(cli, ['accounts', 'signin-microsoft', id, ...commonArgs], { env: environment() });
    let stdout = '';
    let stderr = '';
    let page = '';
    let browsed = false;
    child.stdout.on('data', (data) => { stdout += data; });
    child.stderr.on('data', (data) => {
      stderr += data;
      const match = stderr.match(/^(http\S+authorize\S+)$/m);
      if (match && !browsed) {
        browsed = true;
        fetch(match[1], { redirect: 'follow' }).then((r) => r.text()).then((text) => { page = text; }, reject);
      }
    });
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error(`sign-in timed out\n${stderr}`)); }, 180_000);
    child.on('close', (status) => {
      clearTimeout(timer);
      resolve({ status, stdout, stderr, page });
    });
  });
}

await step('a clean start', () => {
  for (const account of listed()) ok(['remove', account.id]);
  check(listed().length === 0, 'no accounts left from earlier runs');
});

let passwordId;
let fileId;
let microsoftId;
await step('add with passwords from standard input and the environment, list without them', () => {
  passwordId = ok(['add', '--provider', 'fastmail', '--label', 'Fastmail test', '--email', 'ann@example.test',
    '--password-stdin'], { input: 'made-up-outgoing-pass\nmade-up-incoming-pass\n' }).trim();
  check(/^[0-9a-f]{6}$/.test(passwordId), 'add prints a new account id', passwordId);

  const file = path.join(home, 'account.json');
  fs.writeFileSync(file, JSON.stringify({
    id: 'f11e01', label: 'From a file', emailAddress: 'bo@example.test', displayName: 'Bo',
    outgoing: { host: 'smtp.example.test', port: 587, security: 'starttls', username: 'bo' },
    incoming: { protocol: 'pop3', server: { host: 'pop.example.test', port: 995, username: 'bo' } },
  }));
  fileId = ok(['add', '--json-file', file], { env: { CORVANE_ACCOUNT_PASSWORD: 'made-up-env-pass' } }).trim();
  check(fileId === 'f11e01', 'the file\'s id is kept', fileId);

  const accounts = listed();
  check(accounts.length === 2, 'two accounts', JSON.stringify(accounts));
  const fastmail = accounts.find((a) => a.id === passwordId);
  check(fastmail?.incoming?.protocol === 'imap' && fastmail?.incoming?.server?.port === 993, 'provider presets filled in',
    JSON.stringify(fastmail));
  check(fastmail?.outgoing?.username === 'ann@example.test', 'user name defaults to the address');
  check(!JSON.stringify(accounts).includes('password'), 'no password key in the listing');
  const plain = ok(['list']);
  check(plain.includes(`${fileId}\tFrom a file\tbo@example.test\tpassword\tsmtp smtp.example.test:587/starttls\tpop3 pop.example.test:995/ssl`),
    'the plain listing', plain);
});

await step('bad input is refused and changes nothing', () => {
  const before = ok(['list']);
  for (const args of [['add', '--label', 'x', '--email', 'x@example.test', '--smtp-host', 'h', '--smtp-port', '25', '--password', 'pw'],
    ['add', '--label', 'x', '--email', 'x@example.test'],
    ['add', '--id', 'Bad-Id', '--label', 'x', '--email', 'x@e', '--smtp-host', 'h', '--smtp-port', '25'],
    ['add', '--label', 'x', '--email', 'x@e', '--smtp-host', 'h', '--smtp-port', '99999']]) {
    const result = run(args);
    check(result.status === 2, `refused: ${args.join(' ')}`, `${result.status} ${result.stderr}`);
  }
  check(ok(['list']) === before, 'the list is unchanged');
  const result = run(['signin-microsoft', fileId]);
  check(result.status === 1 && result.stderr.includes('does not use Sign in with Microsoft'), 'a password account cannot sign in with Microsoft',
    result.stderr);
});

await step('Sign in with Microsoft through the browser', async () => {
  microsoftId = ok(['add', '--provider', 'outlook', '--label', 'Outlook test', '--email', 'alice@identity.test']).trim();
  const result = await signIn(microsoftId);
  check(result.status === 0, 'signin-microsoft succeeds', result.stderr);
  check(result.stdout.includes('Signed in to Outlook test as alice@identity.test'), 'prints the signed-in address', result.stdout);
  check(result.page.includes('You are signed in'), 'the browser is told', result.page);
  noSecretIn(result.stdout + result.stderr, 'signin-microsoft');
  const control = await fetch(identity.controlUrl).then((r) => r.json());
  check(control.liveRefreshTokens >= 1, 'the stand-in issued a refresh token');
});

await step('remove leaves nothing', () => {
  for (const id of [passwordId, fileId, microsoftId]) ok(['remove', id]);
  check(listed().length === 0, 'no accounts left');
});

fs.rmSync(home, { recursive: true, force: true });
finish('accounts CLI: all checks passed');
