#!/usr/bin/env node
// The page script's join (tools/web/join-platform.js) on a small page of three pieces: the
// page as it should be joins, and the joined script runs with every piece handed its
// imports (a function imported from a piece that runs later included); each fault the join
// is there to catch, planted one at a time, fails it with a line naming the fault, and
// writes no platform.js.
//   node tests/web/join_platform_test.js [--tree REPO_ROOT]
// With --tree it checks the game's own page script instead (nothing written).
'use strict';

const assert = require('assert');
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const vm = require('vm');

const joiner = path.join(__dirname, '..', '..', 'tools', 'web', 'join-platform.js');

const good = {
  'platform/ORDER': '# first to last\npage.js\ndraw.js\nlate.js\n',
  'platform/page.js': [
    'export const web = {};',
    'globalThis.webPlatform = web;',
    'export const shared = { count: 0 };',
    'const local = 1; // a name of this piece alone',
    '',
  ].join('\n'),
  'platform/draw.js': [
    "import { web, shared } from './page.js';",
    "import { later } from './late.js';",
    'export function paint() {',
    '  shared.count++;',
    '  return later() + 1;',
    '}',
    'web.paint = (n) => paint() * n;',
    '',
  ].join('\n'),
  'platform/late.js': [
    "import { web } from './page.js';",
    "import { paint } from './draw.js';",
    'const local = 2; // the same name as page.js\'s own: each piece has its own',
    'export function later() { return 40 + local; }',
    'web.late = () => paint();',
    'web.poke = () => web.module._web_poke();',
    'web.wait = (f) => setTimeout(f, 0);',
    '',
  ].join('\n'),
  'platform/CALLS': '# what the stubs call\npaint\nlate\n',
  'EXPORTS': '# the exports\nmain\nweb_poke\n',
  'src/Game.cpp': [
    'EM_JS(void, js_paint, (), { webPlatform.paint(2); });',
    'EM_JS(int, js_late, (), { return webPlatform.late(); });',
    'extern "C" EMSCRIPTEN_KEEPALIVE void web_poke() {}',
    '',
  ].join('\n'),
  'boot.js': 'const web = globalThis.webPlatform;\nweb.ready = () => web.late();\nweb.ready();\nModule._web_poke();\n',
};

// Each fault: what is changed (file, text replaced, replacement), the line the join gives,
// and any further edit the fault needs.
const faults = [
  ['misspelt import', 'platform/draw.js', 'import { later }', 'import { latre }',
   /draw\.js:2: imports latre from late\.js, which exports no such name \(it exports: later\)/],
  ['name of another piece used without its import', 'platform/draw.js', "import { later } from './late.js';\n", '',
   /draw\.js:\d+: uses later of late\.js without importing it/],
  ['misspelt browser name', 'platform/late.js', 'setTimeout', 'setTimout',
   /late\.js:7: uses setTimout, which no piece declares and the page does not have/],
  ['import from a file that is no piece', 'platform/draw.js', "from './late.js'", "from './lat.js'",
   /draw\.js:2: imports from lat\.js, which is not a piece/],
  // draw.js takes a const of late.js (which must then export it): it has no value yet.
  ['value from a piece that runs later', 'platform/draw.js', "import { later } from './late.js';",
   "import { later, local } from './late.js';\nconst seen = () => local;",
   /draw\.js:2: imports local from late\.js, which runs later \(ORDER\)/,
   ['platform/late.js', 'const local = 2;', 'export const local = 2;']],
  ['assignment to an imported name', 'platform/draw.js', 'shared.count++;', 'shared = { count: 1 };',
   /draw\.js:4: assigns to shared, which it imports/],
  ['export of a let', 'platform/page.js', 'export const shared', 'export let shared',
   /page\.js:3: export let hands the importing pieces a copy/],
  ['piece missing from ORDER', 'platform/ORDER', 'late.js\n', '',
   /late\.js: a piece ORDER does not list/],
  ['stub calling a misspelt page function', 'src/Game.cpp', 'webPlatform.paint(2)', 'webPlatform.pain(2)',
   /Game\.cpp:1: calls webPlatform\.pain, which .*CALLS does not list/],
  ['listed page function no piece offers', 'platform/CALLS', 'late\n', 'late\nlater\n',
   /CALLS: lists later, which no piece offers/],
  ['page function two pieces offer', 'platform/late.js', 'web.late = () => paint();', 'web.paint = () => paint();\nweb.late = () => 1;',
   /late\.js: offers web\.paint, which draw\.js offers already/],
  ['listed page function no stub calls', 'platform/CALLS', 'late\n', 'late\npoke\n',
   /CALLS: lists poke, which the C\+\+ side no longer calls/],
  ['page calling a misspelt export', 'boot.js', '_web_poke', '_web_pok',
   /boot\.js:4: calls web_pok, which .*EXPORTS does not list/],
  ['page script calling a misspelt page function', 'boot.js', 'web.late()', 'web.lat()',
   /boot\.js:2: calls web\.lat, which no piece offers/],
  ['piece calling an export not listed', 'platform/late.js', '_web_poke()', '_web_push()',
   /late\.js:6: calls web_push, which .*EXPORTS does not list/],
  ['listed export the C++ side does not define', 'EXPORTS', 'web_poke\n', 'web_poke\nweb_gone\n',
   /EXPORTS: lists web_gone, which no EMSCRIPTEN_KEEPALIVE function defines/],
  ['export the list leaves out', 'src/Game.cpp', 'web_poke() {}', 'web_poke() {}\nEMSCRIPTEN_KEEPALIVE int web_more(int n) { return n; }',
   /Game\.cpp:4: exports web_more, which .*EXPORTS does not list/],
  ['a list line holding more than a name', 'EXPORTS', 'web_poke\n', 'web_poke # the poke\n',
   /EXPORTS:3: not a name alone on its line/],
];
function write(dir, files) {
  for (const [name, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), text);
  }
}

function join(dir, out) {
  const args = [joiner, '--pieces', path.join(dir, 'platform'), '--calls', path.join(dir, 'platform/CALLS'),
                '--exports', path.join(dir, 'EXPORTS'), '--cpp', path.join(dir, 'src'), '--page', path.join(dir, 'boot.js')];
  if (out) args.push('--out', out);
  return spawnSync(process.execPath, args, { encoding: 'utf8', cwd: dir });
}

function edited(files, edits) {
  const copy = { ...files };
  for (const [file, from, to] of edits) {
    assert.ok(copy[file].includes(from), 'the fixture holds ' + JSON.stringify(from) + ' in ' + file);
    copy[file] = copy[file].replace(from, to);
  }
  return copy;
}

function testGood(root) {
  const dir = path.join(root, 'good');
  write(dir, good);
  const out = path.join(dir, 'platform.js');
  const r = join(dir, out);
  assert.strictEqual(r.status, 0, 'the good page joins: ' + r.stderr);
  const context = { setTimeout };
  context.globalThis = context;
  vm.runInNewContext(fs.readFileSync(out, 'utf8'), context);
  const web = context.webPlatform;
  assert.ok(web, 'page.js published webPlatform');
  // paint() calls later() of a piece that ran after it, through that piece's exports.
  assert.strictEqual(web.paint(2), 86);
  assert.strictEqual(web.late(), 43);
  // Each piece saw one `shared`, the object page.js made.
  web.module = { _web_poke: () => 'poked' };
  assert.strictEqual(web.poke(), 'poked');
  // Nothing of the pieces leaked into the global scope but what they put there.
  assert.deepStrictEqual(Object.keys(context).sort(), ['globalThis', 'setTimeout', 'webPlatform']);
  console.log('ok   the good page joins and runs');
}

function testFaults(root) {
  let failed = 0;
  faults.forEach(([what, file, from, to, expect, ...more], i) => {
    const dir = path.join(root, 'fault' + i);
    write(dir, edited(good, [[file, from, to], ...more]));
    const out = path.join(dir, 'platform.js');
    const r = join(dir, out);
    const problems = [];
    if (r.status !== 1) problems.push('exit status ' + r.status + ', not 1');
    if (!expect.test(r.stderr)) problems.push('no line matching ' + expect);
    if (fs.existsSync(out)) problems.push('platform.js written all the same');
    if (problems.length) {
      failed++;
      console.log('FAIL ' + what + ': ' + problems.join('; ') + '\n' + r.stderr);
    } else {
      console.log('ok   ' + what);
    }
  });
  assert.strictEqual(failed, 0, failed + ' planted fault(s) not caught as they should be');
}

function testTree(repo) {
  const r = spawnSync(process.execPath, [joiner, '--pieces', 'web/platform', '--calls', 'web/platform/CALLS',
                                         '--exports', 'web/EXPORTS', '--cpp', 'src/web', '--page', 'web/boot.js'],
                      { encoding: 'utf8', cwd: repo });
  process.stderr.write(r.stderr);
  if (r.status !== 0) {
    console.log("FAIL the game's page script does not join (exit status " + r.status + ')');
    process.exit(1);
  }
  console.log("ok   the game's page script joins");
}

if (!fs.existsSync('/usr/share/nodejs/acorn-globals')) {
  console.log("skipped: no Debian's acorn (node-acorn, which emscripten brings) to join with");
  process.exit(77);
}
const at = process.argv.indexOf('--tree');
if (at > 0) {
  testTree(process.argv[at + 1]);
} else {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'join-platform-'));
  try {
    testGood(root);
    testFaults(root);
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
}
