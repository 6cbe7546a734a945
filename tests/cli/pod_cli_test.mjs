#!/usr/bin/env node
// corvane-cli whoami and pod ls|get|put|rm from end to end against the test Solid server
// (ctest fixture solid_server): a file written encrypted and read back by a run that has
// to unlock first, --overwrite, a plain file, listings, and removing a file and a folder.
//
//   pod_cli_test.mjs PATH_TO_CORVANE_CLI     (CORVANE_TEST_SOLID names the server's JSON)
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { check, finish, step } from './report.mjs';
import { cliEnvironment } from './environment.mjs';

const cli = process.argv[2];
const server = JSON.parse(fs.readFileSync(process.env.CORVANE_TEST_SOLID, 'utf8'));
const [alice] = server.users;
const home = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-pod-cli-test-'));
const folder = `cli-${Date.now().toString(36)}${Math.floor(Math.random() * 1e6).toString(36)}`;

// Runs corvane-cli as alice with a home of its own (no keychain: every run that needs the
// security key unlocks again from the environment).
function run(args, input) {
  const env = cliEnvironment(home, alice);
  const result = spawnSync(cli, [...args, '--profile', path.join(home, 'alice'), '--server', server.baseUrl],
    { env, input: input ?? '', encoding: 'utf8', timeout: 180_000 });
  if (result.error) throw result.error;
  return result;
}

function ok(args, input) {
  const result = run(args, input);
  if (result.status !== 0)
    throw new Error(`corvane-cli ${args.join(' ')} exited with ${result.status}\n${result.stderr}`);
  return result.stdout;
}



const root = new URL(alice.webId.replace(/profile\/card#me$/, '')).toString();
step('whoami', () => {
  const lines = ok(['whoami']).split('\n');
  check(lines[0] === `WebID: ${alice.webId}`, 'whoami prints the WebID', lines[0]);
  check(lines[1] === `Pod: ${root}`, 'whoami prints the Pod root', lines[1]);
});

step('put, get and --overwrite', () => {
  ok(['pod', 'put', `${folder}/note.ttl`], 'Grüße ✓\n');
  // A run that holds no key: the encrypted file makes it unlock, then read again.
  check(ok(['pod', 'get', `${folder}/note.ttl`]) === 'Grüße ✓\n', 'an encrypted file reads back');
  const raw = ok(['pod', 'get', `${root}corvane/data/${folder}/note.ttl`]);
  check(raw === 'Grüße ✓\n', 'read by its URL as well', raw);
  const again = run(['pod', 'put', `${folder}/note.ttl`], 'second\n');
  check(again.status !== 0 && again.stderr.includes('already exists'), 'no overwrite without --overwrite',
    `${again.status} ${again.stderr}`);
  ok(['pod', 'put', `${folder}/note.ttl`, '--overwrite'], 'second\n');
  check(ok(['pod', 'get', `${folder}/note.ttl`]) === 'second\n', '--overwrite replaces the text');
  ok(['pod', 'put', `${folder}/plain.txt`, '--plain'], 'in the clear');
  check(ok(['pod', 'get', `${folder}/plain.txt`]) === 'in the clear', 'a plain file reads back as written');
});

step('ls and rm of a file and of a folder', () => {
  const names = ok(['pod', 'ls', `${folder}/`]).split('\n').filter(Boolean).sort();
  check(JSON.stringify(names) === JSON.stringify(['note.ttl', 'plain.txt']), 'the folder lists its files',
    JSON.stringify(names));
  ok(['pod', 'rm', `${folder}/plain.txt`]);
  check(ok(['pod', 'ls', `${folder}/`]).trim() === 'note.ttl', 'the removed file is gone');
  check(ok(['pod', 'ls']).split('\n').includes(`${folder}/`), 'the data directory lists the folder');
  ok(['pod', 'rm', `${folder}/`]);
  check(!ok(['pod', 'ls']).split('\n').includes(`${folder}/`), 'the removed folder is gone with its file');
  const gone = run(['pod', 'get', `${folder}/note.ttl`]);
  check(gone.status !== 0 && gone.stderr.includes('does not exist'), 'its file no longer reads', gone.stderr);
});

fs.rmSync(home, { recursive: true, force: true });
finish('pod CLI end to end: all checks passed');
