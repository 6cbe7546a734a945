// How the command-line suites check and report: every failed check is printed and counted,
// a step that throws counts as one failure and the suite goes on with the next step, and
// `finish` ends the process with status 1 when anything failed.
import fs from 'node:fs';
import path from 'node:path';

let failures = 0;

export function check(condition, what, detail = '') {
  if (condition) return;
  fail(`${what}${detail ? `\n  ${detail}` : ''}`);
}

export function fail(text) {
  failures += 1;
  console.error(`FAILED: ${text}`);
}

// A step whose body may be synchronous (it has run when step returns) or asynchronous
// (await the step).
export async function step(name, body) {
  console.log(`-- ${name}`);
  try {
    await body();
  } catch (error) {
    fail(`${name}: ${error.message}`);
  }
}

// The messages the test SMTP server recorded in `dir`, oldest first.
export function smtpRecords(dir) {
  return fs.readdirSync(dir).filter((name) => name.endsWith('.json')).sort()
    .map((name) => JSON.parse(fs.readFileSync(path.join(dir, name), 'utf8')));
}

export function finish(passed) {
  if (failures > 0) {
    console.error(`${failures} check(s) failed`);
    process.exit(1);
  }
  console.log(passed);
  process.exit(0);
}
