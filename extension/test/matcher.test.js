'use strict';
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const fs = require('node:fs');
const M = require('../matcher.js');

const table = JSON.parse(fs.readFileSync(path.join(__dirname, '../../tests/data/bridge/match_cases.json'), 'utf8'));

test('the shared case table', () => {
  assert.ok(table.cases.length > 10);
  for (const c of table.cases) {
    const got = M.ranges(c.query, c.text, { wordStart: !!c.wordStart, caseSensitive: !!c.caseSensitive });
    assert.deepStrictEqual(got, c.ranges, JSON.stringify(c));
  }
});

test('snippet cuts 30 characters before and 50 after', () => {
  const line = (n) => Array.from({ length: n }, (_, i) => String.fromCharCode(97 + (i % 26))).join('');
  // A hit at 30 starts the excerpt at 0; at 31 the excerpt starts at 1 with a leading ellipsis.
  let text = line(30) + 'QUERY' + line(100);
  let chars = M.characters(text);
  let s = M.snippet(chars, M.ranges('query', text)[0]);
  assert.ok(s.startsWith('abcd'));
  assert.ok(s.endsWith('\u2026'));
  text = line(31) + 'QUERY' + line(10);
  chars = M.characters(text);
  s = M.snippet(chars, M.ranges('query', text)[0]);
  assert.strictEqual(s, '\u2026' + text.slice(1));
  assert.strictEqual(M.snippet(M.characters('a\nb'), [0, 1]), 'a b');
});

test('folding follows the app', () => {
  assert.strictEqual(M.foldChar('\u00c1', false), 97);
  assert.strictEqual(M.foldChar('\u00c1', true), 65);
  assert.strictEqual(M.foldChar('\u000b', false), 11);
  assert.strictEqual(M.foldChar('\u00a0', false), 32);
  assert.strictEqual(M.isWordChar(95), false);
  assert.strictEqual(M.isWordChar(233), true);
  assert.strictEqual(M.isWordChar(0x4e2d), true);
});
