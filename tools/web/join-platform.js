#!/usr/bin/env node
// Joins the page script's pieces (web/platform/*.js, ES modules) into the one platform.js the
// page loads, and checks at build time what would otherwise fail at run time:
//  - each piece runs in a function of its own, handed exactly the names it imports; an
//    import must name an export of that piece, a piece may use no top-level name of another
//    piece it did not import, nor a name that neither a piece nor the page has (a misspelt
//    one), nor assign to a name it imported (it would change its own copy only);
//  - the pieces run in the order of ORDER; a value is imported only from a piece that runs
//    earlier (a function from any piece: it is called later, through its piece);
//  - CALLS lists the webPlatform functions the C++ side may call: every `webPlatform.x` in
//    the C++ sources is listed, every listed name is offered by a piece (`web.x = ...`) and
//    called by the C++ side; no two pieces offer the same name; every `web.x(...)` of the page's scripts (boot.js) is offered;
//  - EXPORTS lists the module's exported functions once (the web build links with it): every
//    exported C function of the C++ sources is listed and each listed one is one, and every
//    `._web_x` and `ccall('web_x'` of the pieces and the page's scripts names a listed one.
// Any failure prints one line per fault and exits 1, writing nothing.
//
//   node tools/web/join-platform.js --pieces web/platform --calls web/platform/CALLS
//        --exports web/EXPORTS --cpp src/web --page web/boot.js [--out site/platform.js]
'use strict';

const fs = require('fs');
const path = require('path');
// Debian's emscripten brings these (node-acorn), among Debian's node modules, where a node
// from elsewhere does not look by itself.
process.env.NODE_PATH = ['/usr/share/nodejs', process.env.NODE_PATH].filter(Boolean).join(path.delimiter);
require('module')._initPaths();
const acorn = require('acorn');
const walk = require('acorn-walk');
const findGlobals = require('acorn-globals');

// What the page itself has: the browser's names the pieces use. A name outside this list
// that no piece declares is a misspelling (or a new browser name, to be added here).
const kPageGlobals = new Set([
  'AbortController', 'Array', 'Boolean', 'Error', 'File', 'HTMLCanvasElement', 'Image', 'JSON', 'Map', 'Math',
  'Number', 'Object', 'Promise', 'Set', 'String', 'TextDecoder', 'URL', 'Uint8Array', 'Uint32Array',
  'atob', 'clearTimeout', 'console', 'document', 'fetch', 'getComputedStyle', 'globalThis', 'history',
  'location', 'navigator', 'parseFloat', 'performance', 'requestAnimationFrame', 'screen',
  'setTimeout', 'undefined', 'window',
]);

function parseArgs(argv) {
  const args = { cpp: [], page: [] };
  for (let i = 0; i < argv.length; i++) {
    const key = argv[i].replace(/^--/, '');
    const value = argv[++i];
    if (value === undefined) throw new Error('--' + key + ' needs a value');
    if (key === 'cpp' || key === 'page') args[key].push(value);
    else if (['pieces', 'calls', 'exports', 'out'].includes(key)) args[key] = value;
    else throw new Error('unknown option --' + key);
  }
  for (const need of ['pieces', 'calls', 'exports']) if (!args[need]) throw new Error('--' + need + ' is needed');
  return args;
}

// A list file: one name a line (nothing else on it), a line starting with '#' a comment.
function listFile(file, faults) {
  const names = [];
  fs.readFileSync(file, 'utf8').split('\n').forEach((raw, i) => {
    const l = raw.trim();
    if (!l || l.startsWith('#')) return;
    if (/^[A-Za-z_$][\w$]*$/.test(l)) names.push(l);
    else faults.push(file + ':' + (i + 1) + ': not a name alone on its line: ' + l);
  });
  return names;
}

function declaredNames(pattern, out) {
  if (!pattern) return out;
  switch (pattern.type) {
    case 'Identifier': out.push(pattern.name); break;
    case 'ObjectPattern': for (const p of pattern.properties) declaredNames(p.type === 'RestElement' ? p.argument : p.value, out); break;
    case 'ArrayPattern': for (const e of pattern.elements) declaredNames(e, out); break;
    case 'RestElement': declaredNames(pattern.argument, out); break;
    case 'AssignmentPattern': declaredNames(pattern.left, out); break;
    default: break;
  }
  return out;
}

// What one piece imports, exports and declares at its top level.
function readPiece(dir, name, faults) {
  const file = path.join(dir, name);
  const text = fs.readFileSync(file, 'utf8');
  let ast;
  try {
    ast = acorn.parse(text, { ecmaVersion: 'latest', sourceType: 'module', locations: true });
  } catch (e) {
    faults.push(name + ': ' + e.message);
    return null;
  }
  const piece = { name, text, ast, imports: [], exports: new Map(), listed: new Set(), top: new Map(), cuts: [] };
  const line = (node) => name + ':' + node.loc.start.line;
  const declare = (node) => {
    if (node.type === 'FunctionDeclaration') piece.top.set(node.id.name, 'function');
    else if (node.type === 'ClassDeclaration') piece.top.set(node.id.name, 'class');
    else if (node.type === 'VariableDeclaration') {
      for (const d of node.declarations) for (const n of declaredNames(d.id, [])) piece.top.set(n, node.kind);
    }
  };
  for (const node of ast.body) {
    if (node.type === 'ImportDeclaration') {
      piece.cuts.push([node.start, node.end]);
      const from = node.source.value.replace(/^\.\//, '');
      for (const s of node.specifiers) {
        if (s.type !== 'ImportSpecifier') {
          faults.push(line(s) + ': import names one by one ({ a, b } from \'./' + from + '\')');
          continue;
        }
        piece.imports.push({ from, name: s.imported.name, local: s.local.name, at: line(s) });
      }
    } else if (node.type === 'ExportNamedDeclaration' && node.declaration) {
      piece.cuts.push([node.start, node.declaration.start]);
      declare(node.declaration);
      const d = node.declaration;
      if (d.type === 'VariableDeclaration' && d.kind !== 'const') {
        faults.push(line(d) + ': export ' + d.kind + ' hands the importing pieces a copy that does not follow ' +
                    'later assignments; export a const (an object whose fields change) or a function');
      }
      const names = d.type === 'VariableDeclaration' ? d.declarations.flatMap((x) => declaredNames(x.id, [])) : [d.id.name];
      for (const n of names) piece.exports.set(n, n);
    } else if (node.type === 'ExportNamedDeclaration' && !node.source) {
      piece.cuts.push([node.start, node.end]);
      for (const s of node.specifiers) {
        piece.exports.set(s.exported.name, s.local.name);
        piece.listed.add(s.exported.name);
      }
    } else if (/^Export/.test(node.type)) {
      faults.push(line(node) + ': only named exports of this piece\'s own names (export function f, export const c)');
    } else {
      declare(node);
    }
  }
  for (const [exported, local] of piece.exports) {
    const kind = piece.top.get(local);
    if (!kind) faults.push(name + ': exports ' + exported + ', which it does not declare');
    else if (piece.listed.has(exported) && (kind === 'let' || kind === 'var'))
      faults.push(name + ': exports ' + exported + ', a ' + kind + ': export a const or a function');
  }
  return piece;
}

function checkPieces(dir, faults) {
  const order = fs.readFileSync(path.join(dir, 'ORDER'), 'utf8').split('\n').map((l) => l.trim())
    .filter((l) => l && !l.startsWith('#'));
  const onDisk = fs.readdirSync(dir).filter((f) => f.endsWith('.js')).sort();
  for (const f of onDisk) if (!order.includes(f)) faults.push(f + ': a piece ORDER does not list');
  const pieces = [];
  for (const name of order) {
    if (!fs.existsSync(path.join(dir, name))) {
      faults.push('ORDER lists ' + name + ', which is not in ' + dir);
      continue;
    }
    const p = readPiece(dir, name, faults);
    if (p) pieces.push(p);
  }
  const byName = new Map(pieces.map((p) => [p.name, p]));
  const ownerOf = new Map(); // top-level name -> the pieces declaring it
  for (const p of pieces) for (const n of p.top.keys()) ownerOf.set(n, [...(ownerOf.get(n) || []), p.name]);

  pieces.forEach((p, at) => {
    const imported = new Set();
    for (const imp of p.imports) {
      imported.add(imp.local);
      const from = byName.get(imp.from);
      if (!from) {
        faults.push(imp.at + ': imports from ' + imp.from + ', which is not a piece');
        continue;
      }
      if (from === p) {
        faults.push(imp.at + ': imports from itself');
        continue;
      }
      if (!from.exports.has(imp.name)) {
        faults.push(imp.at + ': imports ' + imp.name + ' from ' + imp.from + ', which exports no such name (it exports: ' +
                    ([...from.exports.keys()].sort().join(', ') || 'nothing') + ')');
        continue;
      }
      imp.kind = from.top.get(from.exports.get(imp.name));
      imp.later = pieces.indexOf(from) > at;
      if (imp.later && imp.kind !== 'function') {
        faults.push(imp.at + ': imports ' + imp.name + ' from ' + imp.from + ', which runs later (ORDER) and so has ' +
                    'no value for it yet: run ' + imp.from + ' first, or import a function');
      }
    }
    for (const g of findGlobals(p.ast)) {
      if (imported.has(g.name)) continue;
      const where = placeOf(p, g.nodes[0]);
      const owners = ownerOf.get(g.name);
      if (owners) faults.push(where + ': uses ' + g.name + ' of ' + owners.join(', ') + ' without importing it');
      else if (!kPageGlobals.has(g.name)) faults.push(where + ': uses ' + g.name + ', which no piece declares and the page does not have');
    }
    const assigned = (node, target) => {
      if (target.type === 'Identifier' && imported.has(target.name))
        faults.push(placeOf(p, node) + ': assigns to ' + target.name + ', which it imports (only its own copy would change)');
    };
    walk.simple(p.ast, {
      AssignmentExpression: (n) => { for (const t of declaredNames(n.left, [])) assigned(n, { type: 'Identifier', name: t }); },
      UpdateExpression: (n) => assigned(n, n.argument),
    });
  });
  return pieces;
}

function placeOf(piece, node) {
  return piece.name + ':' + (node && node.loc ? node.loc.start.line : '?');
}

// Every .cpp and .h file under the folders.
function sources(dirs) {
  const out = [];
  const visit = (d) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const f = path.join(d, e.name);
      if (e.isDirectory()) visit(f);
      else if (/\.(cpp|h)$/.test(e.name)) out.push(f);
    }
  };
  for (const d of dirs) {
    if (fs.statSync(d).isDirectory()) visit(d);
    else out.push(d);
  }
  return out.sort();
}

function lineOf(text, index) {
  return text.slice(0, index).split('\n').length;
}

function checkCalls(pieces, callsFile, cppDirs, pageFiles, faults) {
  const listed = listFile(callsFile, faults);
  const offered = new Map(); // name -> piece
  const offers = (text) => [...text.matchAll(/\bweb\.([A-Za-z_$][\w$]*)\s*=(?!=)/g)].map((m) => m[1]);
  for (const p of pieces) {
    for (const n of new Set(offers(p.text))) {
      // One piece owns each: a second would replace the first's without a word.
      if (offered.has(n)) faults.push(p.name + ': offers web.' + n + ', which ' + offered.get(n) + ' offers already');
      else offered.set(n, p.name);
    }
  }
  // The page's scripts (boot.js) call the pieces' functions as `web.name(...)`, and offer
  // the pieces hooks of their own the same way.
  const pages = pageFiles.map((f) => [f, fs.readFileSync(f, 'utf8')]);
  const hooks = new Set(pages.flatMap(([, text]) => offers(text)));
  for (const [f, text] of pages) {
    for (const m of text.matchAll(/\bweb\.([A-Za-z_$][\w$]*)\s*\(/g)) {
      if (!offered.has(m[1]) && !hooks.has(m[1]))
        faults.push(f + ':' + lineOf(text, m.index) + ': calls web.' + m[1] + ', which no piece offers');
    }
  }
  const called = new Map(); // name -> first place
  for (const f of sources(cppDirs)) {
    const text = fs.readFileSync(f, 'utf8');
    for (const m of text.matchAll(/\bwebPlatform\.([A-Za-z_$][\w$]*)/g)) {
      if (!called.has(m[1])) called.set(m[1], path.relative(process.cwd(), f) + ':' + lineOf(text, m.index));
    }
  }
  const seen = new Set();
  for (const n of listed) {
    if (seen.has(n)) faults.push(callsFile + ': lists ' + n + ' twice');
    seen.add(n);
    if (!offered.has(n)) faults.push(callsFile + ': lists ' + n + ', which no piece offers (web.' + n + ' = ...)');
    if (!called.has(n)) faults.push(callsFile + ': lists ' + n + ', which the C++ side no longer calls');
  }
  for (const [n, at] of called) {
    if (!seen.has(n)) faults.push(at + ': calls webPlatform.' + n + ', which ' + callsFile + ' does not list');
  }
}

function checkExports(pieces, exportsFile, cppDirs, pageFiles, faults) {
  const listed = listFile(exportsFile, faults);
  const runtime = new Set(['main', 'malloc', 'free']); // emscripten's own, kept by name
  const defined = new Map();
  for (const f of sources(cppDirs)) {
    const text = fs.readFileSync(f, 'utf8');
    for (const m of text.matchAll(/EMSCRIPTEN_KEEPALIVE[^(;{]*?\b(\w+)\s*\(/g))
      defined.set(m[1], path.relative(process.cwd(), f) + ':' + lineOf(text, m.index));
  }
  const seen = new Set();
  for (const n of listed) {
    if (seen.has(n)) faults.push(exportsFile + ': lists ' + n + ' twice');
    seen.add(n);
    if (!runtime.has(n) && !defined.has(n)) faults.push(exportsFile + ': lists ' + n + ', which no EMSCRIPTEN_KEEPALIVE function defines');
  }
  for (const [n, at] of defined) if (!seen.has(n)) faults.push(at + ': exports ' + n + ', which ' + exportsFile + ' does not list');
  const scripts = pieces.map((p) => [p.name, p.text]).concat(pageFiles.map((f) => [f, fs.readFileSync(f, 'utf8')]));
  for (const [name, text] of scripts) {
    for (const m of text.matchAll(/\._(web_\w+|malloc|free)\b|ccall\(\s*'(\w+)'/g)) {
      const n = m[1] || m[2];
      if (!seen.has(n)) faults.push(name + ':' + lineOf(text, m.index) + ': calls ' + n + ', which ' + exportsFile + ' does not list');
    }
  }
}

// The joined script: one outer closure; in it each piece's exports object, then each piece
// as a function called with its imports, which fills its exports object at its end.
function join(pieces) {
  const ident = (p) => '$' + p.name.replace(/\.js$/, '').replace(/[^\w$]/g, '_');
  const out = [];
  out.push('// The page script, joined from web/platform by tools/web/join-platform.js: each piece runs in');
  out.push('// a function of its own, handed what it imports.');
  out.push('\'use strict\';');
  out.push('(function () {');
  out.push('const ' + pieces.map((p) => ident(p) + ' = {}').join(', ') + ';');
  for (const p of pieces) {
    let body = p.text;
    for (const [a, b] of [...p.cuts].sort((x, y) => y[0] - x[0])) body = body.slice(0, a) + body.slice(b);
    const params = p.imports.map((i) => i.local);
    const args = p.imports.map((i) => {
      const from = ident(pieces.find((q) => q.name === i.from));
      return i.later ? '(...a) => ' + from + '.' + i.name + '(...a)' : from + '.' + i.name;
    });
    const own = [...p.exports].map(([e, l]) => (e === l ? e : e + ': ' + l));
    out.push('// ---- ' + p.name);
    out.push('(function (' + params.join(', ') + ') {');
    out.push(body.replace(/\s+$/, ''));
    if (own.length) out.push('Object.assign(' + ident(p) + ', { ' + own.join(', ') + ' });');
    out.push('})(' + args.join(', ') + ');');
  }
  out.push('})();');
  return out.join('\n') + '\n';
}

function main() {
  let args;
  try {
    args = parseArgs(process.argv.slice(2));
  } catch (e) {
    console.error('join-platform: ' + e.message);
    process.exit(2);
  }
  const faults = [];
  const pieces = checkPieces(args.pieces, faults);
  const cpp = args.cpp.length ? args.cpp : [];
  checkCalls(pieces, args.calls, cpp, args.page, faults);
  checkExports(pieces, args.exports, cpp, args.page, faults);
  if (faults.length) {
    for (const f of faults) console.error('join-platform: ' + f);
    process.exit(1);
  }
  if (args.out) fs.writeFileSync(args.out, join(pieces));
}

main();
