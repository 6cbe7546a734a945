#!/usr/bin/env node
// corvane-cli service from end to end: the run's corvane-service (ctest fixture
// service_server), the test Solid server and the run's SMTP server. Alice signs in through the
// browser (played on the Solid server's pages by tests/fixtures/solid/browser.mjs), because
// the service needs an ID token and client credentials give none; her session is kept in a
// real keychain (gnome-keyring on the D-Bus session this test runs in). She
// claims an address, Internet mail for it arrives through `corvane-service deliver`, `service
// pull` stores it in her Pod inbox where `mail list` shows it, and `service send` relays
// through the service to the SMTP server.
//
//   service_cli_test.mjs CORVANE_CLI CORVANE_SERVICE
//   (CORVANE_TEST_SOLID, CORVANE_TEST_MAIL, CORVANE_TEST_SERVICE name the fixtures' JSON)
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { browserLogin, serviceClientEnv, startKeychain } from '../fixtures/solid/browser.mjs';
import { check, fail, finish, smtpRecords } from './report.mjs';

const [cli, servicePath] = process.argv.slice(2);
const solid = JSON.parse(fs.readFileSync(process.env.CORVANE_TEST_SOLID, 'utf8'));
const mail = JSON.parse(fs.readFileSync(process.env.CORVANE_TEST_MAIL, 'utf8'));
const service = JSON.parse(fs.readFileSync(process.env.CORVANE_TEST_SERVICE, 'utf8'));
const alice = solid.users[0];
const home = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-service-cli-test-'));
const profile = path.join(home, 'alice');
const unique = `${Date.now().toString(36)}${Math.floor(Math.random() * 1e6).toString(36)}`;

const env = serviceClientEnv(service, home, {
  // The security key every test suite unlocks the seeded users' Pods with (made up).
  CORVANE_SECURITY_KEY: 'made-up test security key',
  ASAN_OPTIONS: process.env.ASAN_OPTIONS ?? 'detect_leaks=0',
  QT_QPA_PLATFORM: 'offscreen',
});

function run(args, input) {
  const result = spawnSync(cli, [...args, '--profile', profile], { env, input: input ?? '', encoding: 'utf8', timeout: 180_000 });
  if (result.error) throw result.error;
  return result;
}

function ok(args, input) {
  const result = run(args, input);
  if (result.status !== 0)
    throw new Error(`corvane-cli ${args.join(' ')} exited with ${result.status}\n${result.stderr}`);
  return result.stdout;
}


// The error a command ended with (log lines come before it).
function lastLine(text) {
  return text.trim().split('\n').pop() ?? '';
}


try {
  startKeychain(env);
  const login = await browserLogin(cli, solid.baseUrl, ['--profile', profile], env, alice);
  check(login.status === 0 && login.stdout.includes(`Signed in as ${alice.webId}`), 'browser login', login.stderr);
  check(!login.stderr.includes('could not be saved'), 'the sign-in is kept in the keychain', login.stderr);

  check(ok(['service', 'whoami']).trim() === '(no address claimed)', 'no address before claiming');
  const malformed = run(['service', 'claim', '.alice']);
  check(malformed.status === 1 && malformed.stderr.trim() !== '' && !malformed.stderr.includes('usage'),
    'a malformed local part is refused with the service\'s text', malformed.stderr);
  const address = ok(['service', 'claim', 'CLI.Alice']).trim();
  check(address === `cli.alice@${service.mailDomain}`, 'claim gives the address in lower case', address);
  check(ok(['service', 'whoami']).trim() === address, 'whoami after claiming');

  // Her Pod's keys are set up (the public key the service seals to is published).
  ok(['mail', 'folders']);

  // Internet mail for the address, handed over as Postfix's pipe transport does.
  const subject = `By the service ${unique}`;
  const delivered = spawnSync(servicePath, ['deliver', '--recipient', address, '--config', service.config], {
    input: `From: Carol <carol@example.org>\r\nTo: ${address}\r\nSubject: ${subject}\r\n`
      + `Message-ID: <${unique}@example.org>\r\n\r\nHello from the Internet.\r\n`,
    encoding: 'utf8', timeout: 60_000, env: { ...process.env, ASAN_OPTIONS: 'detect_leaks=0' },
  });
  check(delivered.status === 0, 'deliver stores the message', `${delivered.status} ${delivered.stderr}`);

  check(ok(['service', 'pull']).trim() === '1 stored', 'pull stores the envelope');
  check(ok(['service', 'pull']).trim() === '0 stored', 'nothing is left after the acknowledgement');
  const inbox = ok(['mail', 'list', 'inbox', '--json']).split('\n').filter(Boolean).map((line) => JSON.parse(line));
  const pulled = inbox.filter((message) => message.subject === subject);
  check(pulled.length === 1 && pulled[0].from === 'Carol <carol@example.org>', 'the pulled message is listed once',
    JSON.stringify(pulled));

  // Out through the service's smarthost; a recipient it refuses is named, the others got it.
  const before = smtpRecords(mail.smtpRecordDir).length;
  const outSubject = `Out by the service ${unique}`;
  const partly = run(['service', 'send', '--to', 'bob@example.test', '--to', 'refuse-me@example.test',
    '--bcc', 'cara@example.test', '--subject', outSubject, '--body', 'Hello Bob']);
  check(partly.status === 1 && lastLine(partly.stderr).startsWith('Failed to send to: refuse-me@example.test (failed: 550'),
    'a refused recipient fails the send, named with the reply', partly.stderr);
  const records = smtpRecords(mail.smtpRecordDir).slice(before);
  check(records.length === 1, 'the smarthost received one message', String(records.length));
  if (records.length === 1) {
    const [record] = records;
    check(record.mail_from === address, 'sent from the claimed address', record.mail_from);
    check(JSON.stringify(record.rcpt_tos) === JSON.stringify(['bob@example.test', 'cara@example.test']),
      'the accepted recipients, the blind copy among them', JSON.stringify(record.rcpt_tos));
    const data = Buffer.from(record.data, 'base64').toString('utf8');
    const headers = data.slice(0, data.indexOf('\r\n\r\n'));
    check(headers.includes(`Subject: ${outSubject}`) && !headers.includes('cara@example.test'), 'headers without the Bcc',
      headers);
  }
  const sent = run(['service', 'send', '--to', 'bob@example.test', '--subject', `${outSubject} again`, '--body', 'Hi']);
  check(sent.status === 0 && sent.stdout.trim() !== '', 'a send that every recipient takes succeeds', sent.stderr);
} catch (error) {
  fail(error.message);
}

fs.rmSync(home, { recursive: true, force: true });
finish('the mail service through corvane-cli: all checks passed');
