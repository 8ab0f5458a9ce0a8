'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

// Runs background.js in a context of its own with a stand-in browser and recorded timers.
function startWorker(connectNative) {
  const timers = [];
  const noop = { addListener() {}, removeListener() {} };
  const chrome = {
    runtime: { connectNative, onStartup: noop, onInstalled: noop, lastError: undefined },
    alarms: { create() {}, onAlarm: noop },
    tabs: { onUpdated: noop, onReplaced: noop, onRemoved: noop },
    storage: { session: {} },
  };
  const context = vm.createContext({
    chrome, console, TextEncoder, Intl, Date,
    setTimeout: (f, ms) => { timers.push({ f, ms }); return timers.length; },
    clearTimeout() {},
  });
  context.globalThis = context;
  context.importScripts = (...files) => {
    for (const f of files) vm.runInContext(fs.readFileSync(path.join(__dirname, '..', f), 'utf8'), context, { filename: f });
  };
  vm.runInContext(fs.readFileSync(path.join(__dirname, '../background.js'), 'utf8'), context, { filename: 'background.js' });
  return timers;
}

function fakePort() {
  const port = { sent: [], onMessage: [], onDisconnect: [] };
  port.onMessage.addListener = (f) => port.onMessage.push(f);
  port.onDisconnect.addListener = (f) => port.onDisconnect.push(f);
  port.postMessage = (m) => port.sent.push(m);
  return port;
}

test('connects at start, answers, and reconnects with a growing delay', async () => {
  const ports = [];
  const timers = startWorker(() => { const p = fakePort(); ports.push(p); return p; });
  assert.strictEqual(ports.length, 1);
  ports[0].onMessage.forEach((f) => f({ type: 'ping', id: 12 }));
  await new Promise((r) => setImmediate(r));
  assert.deepStrictEqual(ports[0].sent.map((m) => ({ ...m })), [{ id: 12 }]);

  const delays = [];
  for (let i = 0; i < 8; i++) {
    ports[ports.length - 1].onDisconnect.forEach((f) => f());
    const t = timers.shift();
    delays.push(t.ms);
    t.f();
  }
  assert.strictEqual(ports.length, 9);
  assert.deepStrictEqual(delays, [1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000]);
});

test('a host that cannot be started is tried again later', () => {
  let calls = 0;
  const timers = startWorker(() => { calls++; throw new Error('Specified native messaging host not found.'); });
  assert.strictEqual(calls, 1);
  assert.strictEqual(timers.length, 1);
  timers[0].f();
  assert.strictEqual(calls, 2);
});
