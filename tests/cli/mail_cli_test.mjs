#!/usr/bin/env node
// corvane-cli mail from end to end against the test Solid server (ctest fixture
// solid_server): alice sends Pod-to-Pod to bob, who lists, reads, marks, files as spam and
// back, trashes and restores it; then bob's inbox gets a JSON file of the old format and a
// file that is no mail, which `mail orphans` reports, repairs and deletes.
//
//   mail_cli_test.mjs PATH_TO_CORVANE_CLI     (CORVANE_TEST_SOLID names the server's JSON)
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { check, finish, step } from './report.mjs';
import { cliEnvironment } from './environment.mjs';

const cli = process.argv[2];
const server = JSON.parse(fs.readFileSync(process.env.CORVANE_TEST_SOLID, 'utf8'));
const [alice, bob] = server.users;
const home = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-cli-test-'));
const unique = `${Date.now().toString(36)}${Math.floor(Math.random() * 1e6).toString(36)}`;

// Runs corvane-cli as `user` with its own profile and a home of its own (no keychain, no
// settings of the machine's user). Returns { status, stdout, stderr }.
function run(user, args, input, profileName) {
  const env = cliEnvironment(home, user);
  const profile = path.join(home, profileName ?? (user === alice ? 'alice' : 'bob'));
  const result = spawnSync(cli, [...args, '--profile', profile, '--server', server.baseUrl],
    { env, input: input ?? '', encoding: 'utf8', timeout: 180_000 });
  if (result.error) throw result.error;
  return result;
}

function ok(user, args, input) {
  const result = run(user, args, input);
  if (result.status !== 0)
    throw new Error(`corvane-cli ${args.join(' ')} exited with ${result.status}\n${result.stderr}`);
  return result.stdout;
}


function jsonLines(text) {
  return text.split('\n').filter(Boolean).map((line) => JSON.parse(line));
}

function list(user, folder) {
  return jsonLines(ok(user, ['mail', 'list', folder, '--json']));
}

function inFolder(user, folder, id) {
  return list(user, folder).find((message) => message.id === id);
}


let id;
step('folders and Pod-to-Pod sending', () => {
  check(ok(bob, ['mail', 'folders']) === 'inbox\nsent\ndrafts\ntrash\nspam\n', 'the five base folders');
  id = ok(alice, ['mail', 'send', '--to', bob.webId, '--subject', `Hello ${unique}`, '--body', 'Body ✓']).trim();
  check(/^\d+$/.test(id), 'send prints the new message id', id);
  const sent = inFolder(alice, 'sent', id);
  check(sent?.read === true, 'the sender keeps a read copy in sent', JSON.stringify(sent));
});

step('listing and reading in the recipient inbox', () => {
  const received = inFolder(bob, 'inbox', id);
  check(received?.subject === `Hello ${unique}` && received?.body === 'Body ✓' && received?.from === alice.webId,
    'list --json shows the delivered message', JSON.stringify(received));
  check(received?.sourceFile === `${id}.ttl`, 'delivered under its id', received?.sourceFile);
  // Unread whatever the listings before did (the very first listing of a folder counts all as read).
  ok(bob, ['mail', 'mark', 'inbox', id, 'unread']);
  check(inFolder(bob, 'inbox', id)?.read === false, 'marked unread before reading');
  const text = ok(bob, ['mail', 'read', 'inbox', id]);
  check(text.includes(`Subject: Hello ${unique}\n`) && text.includes('\n\nBody ✓\n'), 'read prints headers and body', text);
  check(inFolder(bob, 'inbox', id)?.read === true, 'reading marks it read');
});

step('HTML mail reads as the text the reading pane shows', () => {
  const html = '<p>Dear <b>Bob</b>,</p>\n<span style="font-size:0">hidden preheader</span>'
    + '<script>document.write("run")</script>\n<p>see <img src="https://tracker.example/p.gif" alt="logo">you</p>';
  const htmlId = ok(alice, ['mail', 'send', '--to', bob.webId, '--subject', `Html ${unique}`, '--body', html, '--html']).trim();
  const text = ok(bob, ['mail', 'read', 'inbox', htmlId]);
  check(text.endsWith('\n\nDear Bob, see you\n'), 'read prints the visible text of an HTML body', text);
});

step('marks', () => {
  ok(bob, ['mail', 'mark', 'inbox', id, 'star']);
  ok(bob, ['mail', 'mark', 'inbox', id, 'unread']);
  const marked = inFolder(bob, 'inbox', id);
  check(marked?.starred === true && marked?.read === false, 'star and unread are both kept', JSON.stringify(marked));
});

step('spam and back, Trash and back', () => {
  ok(bob, ['mail', 'spam', 'inbox', id]);
  check(!inFolder(bob, 'inbox', id), 'spam takes it out of the inbox');
  check(inFolder(bob, 'spam', id)?.starred === true, 'it is in spam with its flags');
  const again = run(bob, ['mail', 'spam', 'spam', id]);
  check(again.status === 1 && again.stderr.includes(`Message ${id} is already in spam\n`),
    'filing a message in spam again is refused', again.stderr);
  check(inFolder(bob, 'spam', id)?.starred === true, 'and it stays in spam');
  check(ok(bob, ['mail', 'unspam', id]) === 'inbox\n', 'unspam names the inbox');
  ok(bob, ['mail', 'delete', 'inbox', id]);
  const trashed = inFolder(bob, 'trash', id);
  check(trashed?.trashedFrom === 'inbox' && Boolean(trashed?.deletedAt), 'delete moves it to trash', JSON.stringify(trashed));
  const twice = run(bob, ['mail', 'delete', 'trash', id]);
  check(twice.status === 1 && twice.stderr.includes(`Message ${id} is already in trash\n`),
    'deleting from trash again is refused', twice.stderr);
  check(Boolean(inFolder(bob, 'trash', id)), 'and it stays in trash');
  check(!inFolder(bob, 'inbox', id), 'delete takes it out of the inbox');
  check(ok(bob, ['mail', 'restore', id]) === 'inbox\n', 'restore names the inbox');
  const restored = inFolder(bob, 'inbox', id);
  check(restored?.starred === true && restored?.read === false && !restored?.trashedFrom,
    'restored with its flags and without the Trash fields', JSON.stringify(restored));
});

step('orphaned inbox files: scan, fix, delete', () => {
  const legacyId = `legacy-${unique}`;
  const legacyFile = `old-${unique}.ttl`;
  const junkFile = `junk-${unique}.ttl`;
  const legacy = { id: legacyId, from: 'carol@example.test', to: [], cc: [], subject: 'Old format', body: 'kept',
    date: '2026-01-02T03:04:05.000Z', contentType: 'text/plain', attachments: [] };
  ok(bob, ['pod', 'put', `inbox/${legacyFile}`], JSON.stringify(legacy));
  ok(bob, ['pod', 'put', '--plain', `inbox/${junkFile}`], 'not mail at all');

  const scanned = jsonLines(ok(bob, ['mail', 'orphans', 'scan', '--json']));
  check(scanned.some((f) => f.fileName === legacyFile && f.fixable === true && f.reason.startsWith('Saved in the wrong format'))
    && scanned.some((f) => f.fileName === junkFile && f.fixable === false && f.reason === 'Unrecognised file format'),
  'scan --json: one object a file', JSON.stringify(scanned));
  const scan = ok(bob, ['mail', 'orphans', 'scan']);
  check(scan.includes(`${legacyFile}\tfixable\tSaved in the wrong format`), 'the JSON file is fixable', scan);
  check(scan.includes(`${junkFile}\tnot fixable\tUnrecognised file format\n`), 'the other file is not', scan);
  check(!scan.includes(`${id}.ttl`), 'delivered mail is no orphan', scan);

  check(/^[1-9]\d* fixed\n$/.test(ok(bob, ['mail', 'orphans', 'fix'])), 'fix repairs it');
  const repaired = inFolder(bob, 'inbox', legacyId);
  check(repaired?.read === false && repaired?.sourceFile === `${legacyId}.ttl`, 'the repaired message shows, unread',
    JSON.stringify(repaired));
  check(/^[1-9]\d* deleted\n$/.test(ok(bob, ['mail', 'orphans', 'delete'])), 'delete removes the rest');
  const after = ok(bob, ['mail', 'orphans', 'scan']);
  check(!after.includes(legacyFile) && !after.includes(junkFile), 'nothing of them is left', after);
  check(Boolean(inFolder(bob, 'inbox', id)), 'the delivered message is untouched');
});

step('listings as JSON lines, progress only on a terminal', () => {
  check(JSON.stringify(jsonLines(ok(bob, ['mail', 'folders', '--json'])).map((f) => f.id))
    === '["inbox","sent","drafts","trash","spam"]', 'folders --json');
  check(jsonLines(ok(bob, ['pod', 'ls', '--json'])).some((e) => e.name === 'inbox' && e.container === true),
    'pod ls --json names the inbox folder');
  check(jsonLines(ok(bob, ['pod', 'ls', 'inbox', '--json'])).some((e) => e.name === `${id}.ttl` && e.container === false),
    'pod ls inbox --json names the delivered file');

  // Enough mail in bob's inbox to report progress, read cold with a fresh profile.
  for (let n = 0; n < 4; n += 1) ok(alice, ['mail', 'send', '--to', bob.webId, '--subject', `More ${n}`, '--body', 'x']);
  const piped = run(bob, ['mail', 'list', 'inbox'], '', 'bob-piped');
  check(piped.status === 0 && !piped.stderr.includes('Reading inbox'), 'no progress when standard error is no terminal',
    piped.stderr);
  const env = cliEnvironment(home, bob);
  const quoted = [cli, 'mail', 'list', 'inbox', '--profile', path.join(home, 'bob-terminal'), '--server', server.baseUrl].map((a) => `'${a.replaceAll("'", "'\\''")}'`).join(' ');
  // script(1) runs the program on a terminal of its own and copies what it shows.
  const terminal = spawnSync('script', ['-qec', quoted, '/dev/null'], { env, encoding: 'utf8', timeout: 180_000 });
  check(terminal.status === 0 && /Reading inbox: \d+ of \d+ messages/.test(terminal.stdout),
    'progress on a terminal', terminal.stdout);
});

step('errors', () => {
  const missing = run(bob, ['mail', 'read', 'inbox', `nothing-${unique}`]);
  check(missing.status === 1 && missing.stderr.includes(`No message nothing-${unique} in inbox\n`),
    'an unknown id fails with its message', missing.stderr);
  check(run(bob, ['mail', 'list']).status === 2, 'a wrong command line gives the usage');
});

fs.rmSync(home, { recursive: true, force: true });
finish('all passed');
