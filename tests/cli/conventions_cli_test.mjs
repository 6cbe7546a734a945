#!/usr/bin/env node
// corvane-cli's command-line conventions, run on the real program without any server:
// help and the version on standard output with status 0 (also for one command's usage),
// usage errors on standard error with status 2 and nothing on standard output.
//
//   conventions_cli_test.mjs PATH_TO_CORVANE_CLI
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fail, finish } from './report.mjs';

const cli = process.argv[2];
// A home of its own: nothing of the machine's user is read, and no command gets far
// enough to sign in.
const home = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-cli-conventions-'));

function run(args) {
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_DATA_HOME: path.join(home, 'data'),
    ASAN_OPTIONS: process.env.ASAN_OPTIONS ?? 'detect_leaks=0',
    QT_QPA_PLATFORM: 'offscreen',
  };
  for (const name of ['CORVANE_CLIENT_ID', 'CORVANE_CLIENT_SECRET', 'CORVANE_SECURITY_KEY']) delete env[name];
  const result = spawnSync(cli, args, { env, input: '', encoding: 'utf8', timeout: 60_000 });
  if (result.error) throw result.error;
  return result;
}

const general = /^usage: corvane-cli COMMAND \[ARGS\.\.\.\]\n[\s\S]*\ncommands:\n[\s\S]*\n {2}mail {6}/;
const version = /^Corvane \d+\.\d+\.\d+\n$/;
const usageOf = (command) => new RegExp(`^usage: corvane-cli ${command}\\b[^\\n]*\\n`);

// [arguments, exit status, what standard output (status 0) or standard error (status 2) shows]
const cases = [
  [['--help'], 0, general],
  [['-h'], 0, general],
  [['help'], 0, general],
  [['--version'], 0, version],
  [['version'], 0, version],
  [['help', 'mail'], 0, usageOf('mail')],
  [['mail', '--help'], 0, usageOf('mail')],
  [['mail', 'list', 'inbox', '-h'], 0, usageOf('mail')],
  [['accounts', 'add', '--help'], 0, usageOf('accounts')],
  [['pod', '--help'], 0, usageOf('pod')],
  [['login', '--help'], 0, usageOf('login')],
  [['logout', '-h'], 0, usageOf('logout')],
  [['whoami', '--help'], 0, usageOf('whoami')],
  [['mime', '--help'], 0, usageOf('mime')],
  [['service', 'send', '-h'], 0, usageOf('service')],
  [['version', '--help'], 0, usageOf('version')],
  [[], 2, general],
  [['frobnicate'], 2, /^corvane-cli: unknown command frobnicate\n\nusage: corvane-cli COMMAND/],
  [['help', 'frobnicate'], 2, usageOf('help')],
  [['version', 'extra'], 2, usageOf('version')],
  [['mail'], 2, usageOf('mail')],
  [['mail', 'frobnicate'], 2, usageOf('mail')],
  [['accounts', 'frobnicate'], 2, usageOf('accounts')],
  [['service', 'frobnicate'], 2, usageOf('service')],
  [['pod', 'frobnicate', 'x'], 2, usageOf('pod')],
  [['pod', 'ls', '--profile'], 2, /^--profile needs a value\n$/],
  [['whoami', 'extra'], 2, usageOf('whoami')],
  [['login', 'extra'], 2, usageOf('login')],
  [['mime'], 2, usageOf('mime')],
];

for (const [args, status, shown] of cases) {
  const result = run(args);
  const [shownOn, silent] = status === 0 ? [result.stdout, result.stderr] : [result.stderr, result.stdout];
  const problems = [];
  if (result.status !== status) problems.push(`exit status ${result.status}, expected ${status}`);
  if (!shown.test(shownOn)) problems.push(`${status === 0 ? 'standard output' : 'standard error'} was:\n${shownOn}`);
  if (silent !== '') problems.push(`${status === 0 ? 'standard error' : 'standard output'} not empty:\n${silent}`);
  if (problems.length > 0) fail(`corvane-cli ${args.join(' ')}\n  ${problems.join('\n  ')}`);
}

// The three ways of asking for help print the same text, and so do the two for one command.
const same = (a, b) => run(a).stdout === run(b).stdout;
if (!same(['--help'], ['help']) || !same(['-h'], ['help']) || !same(['mail', '--help'], ['help', 'mail'])
    || !same(['--version'], ['version']))
  fail('the spellings of help and version print different texts');

fs.rmSync(home, { recursive: true, force: true });
finish('all passed');
