#!/usr/bin/env node
// corvane-cli with an account on the local mail servers (fixture mail_servers): the account
// is added with its password from standard input, `accounts verify` checks SMTP and IMAP on
// 127.0.0.1 and stores the learned certificate fingerprints, `mail send --account` sends over
// SMTP (Bcc only in the envelope) and keeps the message in "sent". The first seeded Solid
// user's Pod holds the account.
//
//   external_mail_cli_test.mjs PATH_TO_CORVANE_CLI
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { check, fail, finish, smtpRecords } from './report.mjs';
import { cliEnvironment } from './environment.mjs';

const cli = process.argv[2];
const server = JSON.parse(fs.readFileSync(process.env.CORVANE_TEST_SOLID, 'utf8'));
const mail = JSON.parse(fs.readFileSync(process.env.CORVANE_TEST_MAIL, 'utf8'));
const user = server.users[0];
const home = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-external-mail-cli-'));

function environment() {
  return cliEnvironment(home, user);
}

const commonArgs = ['--profile', path.join(home, 'profile'), '--server', server.baseUrl];


function run(args, input = '') {
  const result = spawnSync(cli, [...args, ...commonArgs], { env: environment(), input, encoding: 'utf8', timeout: 180_000 });
  if (result.error) throw result.error;
  check(!(result.stdout + result.stderr).includes('ann-password'), `no password in the output of ${args.join(' ')}`);
  return result;
}

function ok(args, input = '') {
  const result = run(args, input);
  if (result.status !== 0) throw new Error(`${args.join(' ')} exited with ${result.status}\n${result.stdout}${result.stderr}`);
  return result.stdout;
}


try {
  const id = ok(['accounts', 'add', '--label', 'Local Dovecot', '--email', 'ann@example.test', '--display-name', 'Ann',
    '--smtp-host', mail.tlsHost, '--smtp-port', String(mail.ports.smtps), '--smtp-security', 'ssl',
    '--smtp-username', 'ann@example.test', '--incoming', 'imap', '--incoming-host', mail.tlsHost,
    '--incoming-port', String(mail.ports.imaps), '--incoming-security', 'ssl', '--incoming-username', 'ann',
    '--password-stdin'], 'ann-password\nann-password\n').trim();
  check(/^[0-9a-f]{6}$/.test(id), 'accounts add prints the new id', id);

  const verified = ok(['accounts', 'verify', id]);
  check(verified.includes('outgoing: ok') && verified.includes('incoming: ok'), 'both sides verify', verified);
  check(verified.includes(`outgoing certificate trusted: ${mail.selfSignedSha256}`), 'outgoing fingerprint learned', verified);
  check(verified.includes(`incoming certificate trusted: ${mail.selfSignedSha256}`), 'incoming fingerprint learned', verified);
  const stored = ok(['accounts', 'list', '--json']).split('\n').filter(Boolean).map((line) => JSON.parse(line))
    .find((account) => account.id === id);
  check(stored?.outgoing?.pinnedCertSha256 === mail.selfSignedSha256, 'outgoing pin stored', JSON.stringify(stored));
  check(stored?.incoming?.server?.pinnedCertSha256 === mail.selfSignedSha256, 'incoming pin stored', JSON.stringify(stored));

  const before = smtpRecords(mail.smtpRecordDir).length;
  const subject = `Over SMTP ${Date.now()}`;
  const messageId = ok(['mail', 'send', '--account', id, '--to', 'Bob <bob@example.test>', '--bcc', 'cara@example.test',
    '--subject', subject, '--body', 'Sent through the local SMTP server.']).trim();
  const records = smtpRecords(mail.smtpRecordDir);
  check(records.length === before + 1, 'the SMTP server received one message', String(records.length - before));
  const record = records[records.length - 1];
  check(record.mail_from === 'ann@example.test', 'envelope sender', record.mail_from);
  check(JSON.stringify(record.rcpt_tos) === JSON.stringify(['bob@example.test', 'cara@example.test']), 'envelope recipients',
    JSON.stringify(record.rcpt_tos));
  const data = Buffer.from(record.data, 'base64').toString('utf8');
  const headers = data.slice(0, data.indexOf('\r\n\r\n'));
  check(!headers.includes('cara@example.test'), 'Bcc only in the envelope', headers);
  check(headers.includes(`Subject: ${subject}`) && headers.includes('Ann <ann@example.test>'), 'headers', headers);
  const sent = ok(['mail', 'list', 'sent', '--json']).split('\n').filter(Boolean).map((line) => JSON.parse(line));
  check(sent.some((message) => message.id === messageId && message.subject === subject), 'kept in sent');

  const refused = run(['mail', 'send', '--account', id, '--to', 'refuse@example.test', '--subject', 's', '--body', 'b']);
  check(refused.status !== 0 && refused.stderr.includes(`Sending via ${mail.tlsHost} failed: 550`), 'a refused recipient fails the send',
    refused.stderr);

  ok(['accounts', 'remove', id]);
} catch (error) {
  fail(error.message);
}

fs.rmSync(home, { recursive: true, force: true });
finish('external mail through corvane-cli: all checks passed');
