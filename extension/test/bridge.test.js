'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { createBridge } = require('../bridge.js');

// A stand-in for the browser's API: tabs with page texts, some asleep, some unreadable.
function fakeChrome(tabs, pages, stored) {
  const session = new Map(Object.entries(stored || {}));
  const listeners = { updated: [], replaced: [], removed: [] };
  const calls = [];
  const chrome = {
    calls,
    listeners,
    tabs: {
      query: async () => tabs,
      get: async (id) => {
        const t = tabs.find((x) => x.id === id);
        if (!t) throw new Error('No tab with id: ' + id);
        return t;
      },
      update: async (id, props) => {
        if (!tabs.some((t) => t.id === id)) throw new Error('No tab with id: ' + id);
        calls.push(['tabs.update', id, props]);
        return {};
      },
      onUpdated: { addListener: (f) => listeners.updated.push(f), removeListener: () => {} },
      onReplaced: { addListener: (f) => listeners.replaced.push(f) },
      onRemoved: { addListener: (f) => listeners.removed.push(f) },
    },
    windows: {
      getAll: async () => [...new Set(tabs.map((t) => t.windowId))].map((id) => ({ id })),
      update: async (id, props) => { calls.push(['windows.update', id, props]); return {}; },
    },
    scripting: {
      executeScript: async ({ target, files }) => {
        calls.push(['executeScript', target.tabId, files || 'func']);
        const tab = tabs.find((t) => t.id === target.tabId);
        if (!(tab.id in pages)) throw new Error('Cannot access contents of the page');
        return [{ result: files ? null : { text: pages[tab.id], title: tab.title } }];
      },
    },
    storage: {
      session: {
        get: async (key) => (session.has(key) ? { [key]: session.get(key) } : {}),
        set: async (obj) => { for (const [k, v] of Object.entries(obj)) session.set(k, v); },
        remove: async (key) => { session.delete(key); },
      },
    },
    session,
  };
  return chrome;
}

const tabs = [
  { id: 1, windowId: 10, index: 0, title: 'Recipes', url: 'http://127.0.0.1/a', active: true },
  { id: 2, windowId: 10, index: 1, title: 'Settings', url: 'chrome://settings', active: false },
  { id: 3, windowId: 20, index: 0, title: 'Sleeping', url: 'http://127.0.0.1/b', active: true, discarded: true },
  { id: 4, windowId: 10, index: 2, title: 'Blank', url: 'about:blank', active: false },
];
const pages = { 1: 'Apple pie and apple CRUMBLE. ' + 'x'.repeat(100) + ' apple', 4: '' };
const stored = { 'text:3': { text: 'Sleepy apple tab with two apples', url: 'http://127.0.0.1/b', title: 'Sleeping' } };

test('search covers awake and sleeping tabs and skips unreadable ones', async () => {
  const chrome = fakeChrome(tabs, pages, stored);
  const bridge = createBridge(chrome);
  const reply = await bridge.handle({ type: 'search', id: 42, query: 'apple', wordStart: false, caseSensitive: false });
  assert.strictEqual(reply.id, 42);
  assert.deepStrictEqual(reply.tabs.map((t) => [t.tabId, t.count, t.sleeping]), [[1, 3, false], [3, 2, true]]);
  const [awake, asleep] = reply.tabs;
  assert.deepStrictEqual([awake.index, awake.tabCount, awake.windowNumber, awake.active], [0, 3, 1, true]);
  assert.deepStrictEqual([asleep.index, asleep.tabCount, asleep.windowNumber], [0, 1, 2]);
  assert.strictEqual(awake.snippet, 'Apple pie and apple CRUMBLE. ' + 'x'.repeat(26) + '\u2026');
  // The awake page's text is kept for when it falls asleep.
  assert.strictEqual(chrome.session.get('text:1').text, pages[1]);
  // Options reach the matcher.
  const strict = await bridge.handle({ type: 'search', id: 43, query: 'Apple', caseSensitive: true });
  assert.deepStrictEqual(strict.tabs.map((t) => [t.tabId, t.count]), [[1, 1]]);
});

test('every reply carries the request id; messages without an integer id get none', async () => {
  const bridge = createBridge(fakeChrome(tabs, pages, stored));
  assert.deepStrictEqual(await bridge.handle({ type: 'ping', id: 7 }), { id: 7 });
  assert.deepStrictEqual(await bridge.handle({ type: 'nonsense', id: 8 }), { error: 'unknown request', id: 8 });
  assert.strictEqual(await bridge.handle({ type: 'ping', id: '7' }), null);
  assert.strictEqual(await bridge.handle({ type: 'ping', id: 1.5 }), null);
  assert.strictEqual(await bridge.handle('not an object'), null);
  const missing = await bridge.handle({ type: 'details', id: 9, tabId: 99, query: 'x' });
  assert.deepStrictEqual(missing, { id: 9 });
});

test('details give context, positions and count; big pages stay under the reply limit', async () => {
  const big = ('needle ' + 'hay '.repeat(60)).repeat(5000);
  const chrome = fakeChrome([tabs[0]], { 1: big });
  const limit = 64 * 1024;
  const bridge = createBridge(chrome, { maxReplyBytes: limit });
  const reply = await bridge.handle({ type: 'details', id: 5, tabId: 1, query: 'needle' });
  assert.strictEqual(reply.count, 5000);
  assert.ok(Buffer.byteLength(JSON.stringify(reply)) <= limit);
  assert.ok(reply.context.startsWith('needle hay'));
  assert.ok(reply.positions.every((p) => p >= 0 && p < 1));
  const small = await createBridge(fakeChrome(tabs, pages)).handle({ type: 'details', id: 6, tabId: 1, query: 'crumble' });
  assert.deepStrictEqual(small.positions, [20 / [...new Intl.Segmenter().segment(pages[1])].length]);
  assert.ok(small.context.includes('CRUMBLE'));

  const many = Array.from({ length: 400 }, (_, i) => ({ id: 100 + i, windowId: 1, index: i, title: 'T'.repeat(3000), url: 'http://h/' + 'u'.repeat(3000) }));
  const texts = Object.fromEntries(many.map((t) => [t.id, 'match '.repeat(1 + (t.id % 7))]));
  const searched = await createBridge(fakeChrome(many, texts), { maxReplyBytes: limit }).handle({ type: 'search', id: 1, query: 'match' });
  assert.ok(Buffer.byteLength(JSON.stringify(searched)) <= limit);
  assert.ok(searched.tabs.length > 0);
  assert.strictEqual(searched.tabs[0].count, 7);
});

test('a replaced tab keeps its text under the new id', async () => {
  const chrome = fakeChrome(tabs, pages, stored);
  const bridge = createBridge(chrome);
  bridge.watchTabs();
  await chrome.listeners.replaced[0](33, 3);
  assert.ok(!chrome.session.has('text:3'));
  assert.strictEqual(chrome.session.get('text:33').text, stored['text:3'].text);
  chrome.listeners.removed[0](33);
  await new Promise((r) => setImmediate(r));
  assert.ok(!chrome.session.has('text:33'));
});

test('open focuses the window and activates the tab', async () => {
  const chrome = fakeChrome([{ ...tabs[0], status: 'complete' }], pages);
  const reply = await createBridge(chrome).handle({ type: 'open', id: 3, tabId: 1, windowId: 10, query: 'apple' });
  assert.strictEqual(reply.opened, true);
  assert.deepStrictEqual(chrome.calls.slice(0, 2), [['windows.update', 10, { focused: true }], ['tabs.update', 1, { active: true }]]);
  assert.deepStrictEqual(chrome.calls[2], ['executeScript', 1, ['matcher.js']]);
  const gone = await createBridge(fakeChrome([], {})).handle({ type: 'open', id: 4, tabId: 5, windowId: 1, query: 'x' });
  assert.deepStrictEqual(gone, { opened: false, id: 4 });
});
