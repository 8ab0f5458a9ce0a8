// The extension's side of the bridge: answers the app's requests ("ping", "search", "details",
// "open") about the browser's tabs. `chrome` is passed in so that tests can give a stand-in.
(function (root) {
  'use strict';

  const M = typeof module !== 'undefined' && module.exports ? require('./matcher.js') : root.ZendrikMatcher;

  // Replies stay below what native messaging carries to the host in one frame.
  const MAX_REPLY_BYTES = 1024 * 1024 - 4096;
  const MAX_STORED_CHARS = 500000;
  const CONTEXT_MATCHES = 12;
  const TEXT_KEY = 'text:';
  const encoder = new TextEncoder();

  function byteLength(value) {
    return encoder.encode(JSON.stringify(value)).length;
  }

  function cut(s, max) {
    if (typeof s !== 'string' || s.length <= max) return s;
    return s.slice(0, Math.max(0, max - 1)) + '\u2026';
  }

  function readPageText() {
    const body = document.body;
    return { text: body ? body.innerText : '', title: document.title };
  }

  function createBridge(chrome, options) {
    const opts = options || {};
    const maxReply = opts.maxReplyBytes || MAX_REPLY_BYTES;
    const prepared = new Map(); // tabId -> { text, prepared }

    function preparedFor(tabId, text) {
      const hit = prepared.get(tabId);
      if (hit && hit.text === text) return hit.prepared;
      const p = M.prepareText(text);
      prepared.set(tabId, { text, prepared: p });
      return p;
    }

    async function storedText(tabId) {
      const key = TEXT_KEY + tabId;
      const got = await chrome.storage.session.get(key);
      return got && got[key] ? got[key] : null;
    }

    async function storeText(tab, text) {
      const entry = { text: text.slice(0, MAX_STORED_CHARS), url: tab.url || '', title: tab.title || '' };
      try {
        await chrome.storage.session.set({ [TEXT_KEY + tab.id]: entry });
      } catch (e) {
        // Session storage is full: this tab is not searchable while asleep.
      }
    }

    // The text and title of a tab: read from the page when it is awake, else what was kept when it
    // loaded. Nothing for tabs that cannot be read (browser pages, about:blank) and were never kept.
    async function tabPage(tab) {
      if (!tab.discarded) {
        try {
          const [result] = await chrome.scripting.executeScript({ target: { tabId: tab.id }, func: readPageText });
          const page = result && result.result;
          if (page && typeof page.text === 'string') {
            // Right after loading, the tab may not show the document's title yet.
            const title = (typeof page.title === 'string' && page.title) || tab.title || '';
            const known = prepared.get(tab.id);
            if (!known || known.text !== page.text) await storeText({ ...tab, title }, page.text);
            return { text: page.text, title };
          }
        } catch (e) {
          // Fall through to the stored text.
        }
      }
      const stored = await storedText(tab.id);
      return stored ? { text: stored.text, title: tab.title || stored.title || '' } : null;
    }

    async function tabText(tab) {
      const page = await tabPage(tab);
      return page ? page.text : null;
    }

    async function windowNumbers() {
      const windows = await chrome.windows.getAll({});
      const ids = windows.map((w) => w.id).sort((a, b) => a - b);
      const numbers = new Map();
      ids.forEach((id, i) => numbers.set(id, i + 1));
      return numbers;
    }

    async function search(msg) {
      const query = typeof msg.query === 'string' ? msg.query : '';
      const matchOpts = { wordStart: msg.wordStart === true, caseSensitive: msg.caseSensitive === true };
      const tabs = await chrome.tabs.query({});
      const numbers = await windowNumbers();
      const perWindow = new Map();
      for (const t of tabs) perWindow.set(t.windowId, (perWindow.get(t.windowId) || 0) + 1);
      const results = await Promise.all(tabs.map(async (tab) => {
        const page = await tabPage(tab);
        if (page === null) return null;
        const p = preparedFor(tab.id, page.text);
        const found = M.ranges(query, p, matchOpts);
        if (found.length === 0) return null;
        return {
          tabId: tab.id,
          windowId: tab.windowId,
          title: page.title,
          url: tab.url || '',
          active: !!tab.active,
          count: found.length,
          snippet: M.snippet(p.chars, found[0]),
          index: tab.index,
          tabCount: perWindow.get(tab.windowId) || 0,
          windowNumber: numbers.get(tab.windowId) || 0,
          sleeping: !!tab.discarded,
        };
      }));
      const found = results.filter((r) => r !== null).sort((a, b) => b.count - a.count);
      return fitTabs(found);
    }

    // Long titles, addresses and snippets are cut first, then the tabs with the fewest matches go.
    function fitTabs(tabs) {
      let reply = { tabs };
      if (byteLength(reply) <= maxReply) return reply;
      reply = { tabs: tabs.map((t) => ({ ...t, title: cut(t.title, 300), url: cut(t.url, 1000), snippet: cut(t.snippet, 400) })) };
      while (reply.tabs.length > 0 && byteLength(reply) > maxReply) {
        reply.tabs.splice(Math.max(1, Math.floor(reply.tabs.length * 0.9)));
        if (reply.tabs.length === 1 && byteLength(reply) > maxReply) reply.tabs = [];
      }
      return reply;
    }

    async function favicon(tab) {
      const url = tab.favIconUrl;
      if (typeof url !== 'string' || url === '') return undefined;
      if (url.startsWith('data:image/')) return url.length < 200000 ? url : undefined;
      if (!/^https?:/.test(url) || typeof fetch !== 'function') return undefined;
      try {
        const controller = new AbortController();
        const timer = setTimeout(() => controller.abort(), 500);
        const response = await fetch(url, { signal: controller.signal });
        clearTimeout(timer);
        const type = (response.headers.get('content-type') || '').split(';')[0].trim();
        if (!response.ok || !type.startsWith('image/')) return undefined;
        const bytes = new Uint8Array(await response.arrayBuffer());
        if (bytes.length === 0 || bytes.length > 100000) return undefined;
        let binary = '';
        for (let i = 0; i < bytes.length; i++) binary += String.fromCharCode(bytes[i]);
        return 'data:' + type + ';base64,' + btoa(binary);
      } catch (e) {
        return undefined;
      }
    }

    async function details(msg) {
      const tabId = msg.tabId;
      let tab;
      try {
        tab = await chrome.tabs.get(tabId);
      } catch (e) {
        return {};
      }
      const text = await tabText(tab);
      if (text === null) return {};
      const p = preparedFor(tab.id, text);
      const found = M.ranges(typeof msg.query === 'string' ? msg.query : '', p,
        { wordStart: msg.wordStart === true, caseSensitive: msg.caseSensitive === true });
      const total = Math.max(p.chars.length, 1);
      const reply = {
        count: found.length,
        positions: found.map((r) => r[0] / total),
        context: found.slice(0, CONTEXT_MATCHES).map((r) => M.excerpt(p.chars, r, 80, 160)).join('\n'),
      };
      const icon = await favicon(tab);
      if (icon) reply.favicon = icon;
      // Too big: thin out the ticks, then leave out the icon, then shorten the context.
      const tooBig = () => byteLength(reply) > maxReply;
      const thin = () => { reply.positions = reply.positions.length > 1 ? reply.positions.filter((_, i) => i % 2 === 0) : []; };
      while (tooBig() && reply.positions.length > 1000) thin();
      if (tooBig()) delete reply.favicon;
      while (tooBig() && reply.context.length > 0) {
        reply.context = reply.context.length > 16 ? cut(reply.context, Math.floor(reply.context.length / 2)) : '';
      }
      while (tooBig() && reply.positions.length > 0) thin();
      return reply;
    }

    // In the page: selects the first match and scrolls it to the middle of the view.
    function revealInPage(query, matchOptions) {
      const Mx = globalThis.ZendrikMatcher;
      if (!Mx || !document.body) return false;
      const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
      const pieces = [];
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        const style = n.parentElement && getComputedStyle(n.parentElement);
        if (style && (style.display === 'none' || style.visibility === 'hidden')) continue;
        pieces.push(n);
      }
      // Characters of all text nodes in order, each remembering its node and UTF-16 offset.
      const chars = [];
      const where = [];
      for (const node of pieces) {
        let offset = 0;
        for (const c of Mx.characters(node.data)) {
          chars.push(c);
          where.push([node, offset]);
          offset += c.length;
        }
      }
      const prepared = Mx.prepareChars(chars);
      const found = Mx.ranges(query, prepared, matchOptions);
      if (found.length === 0) return false;
      const [start, end] = found[0];
      const range = document.createRange();
      range.setStart(where[start][0], where[start][1]);
      const last = where[end - 1];
      range.setEnd(last[0], last[1] + chars[end - 1].length);
      const sel = window.getSelection();
      sel.removeAllRanges();
      sel.addRange(range);
      const el = range.startContainer.parentElement;
      if (el) el.scrollIntoView({ block: 'center', inline: 'nearest' });
      return true;
    }

    function waitForLoad(tabId, ms) {
      return new Promise((resolve) => {
        let done = false;
        const finish = (v) => {
          if (done) return;
          done = true;
          chrome.tabs.onUpdated.removeListener(listener);
          clearTimeout(timer);
          resolve(v);
        };
        const listener = (id, change) => {
          if (id === tabId && change.status === 'complete') finish(true);
        };
        const timer = setTimeout(() => finish(false), ms);
        chrome.tabs.onUpdated.addListener(listener);
        chrome.tabs.get(tabId).then((t) => { if (t.status === 'complete' && !t.discarded) finish(true); }, () => finish(false));
      });
    }

    async function open(msg) {
      const tabId = msg.tabId;
      try {
        if (Number.isInteger(msg.windowId)) await chrome.windows.update(msg.windowId, { focused: true });
        await chrome.tabs.update(tabId, { active: true });
      } catch (e) {
        return { opened: false };
      }
      const query = typeof msg.query === 'string' ? msg.query : '';
      let revealed = false;
      if (query.trim() !== '') {
        await waitForLoad(tabId, 3000);
        try {
          await chrome.scripting.executeScript({ target: { tabId }, files: ['matcher.js'] });
          const [r] = await chrome.scripting.executeScript({
            target: { tabId }, func: revealInPage, args: [query, { wordStart: false, caseSensitive: false }],
          });
          revealed = !!(r && r.result);
        } catch (e) {
          // A page we may not script: the tab is shown without scrolling.
        }
      }
      return { opened: true, revealed };
    }

    // One reply per request, with the request's id; nothing for messages without an integer id.
    async function handle(msg) {
      if (!msg || typeof msg !== 'object' || !Number.isInteger(msg.id)) return null;
      let body;
      try {
        switch (msg.type) {
          case 'ping': body = {}; break;
          case 'search': body = await search(msg); break;
          case 'details': body = await details(msg); break;
          case 'open': body = await open(msg); break;
          default: body = { error: 'unknown request' };
        }
      } catch (e) {
        body = { error: String(e && e.message ? e.message : e) };
      }
      return Object.assign({}, body, { id: msg.id });
    }

    // Keeps the text of each page as it loads and follows tabs that the browser replaces.
    function watchTabs() {
      chrome.tabs.onUpdated.addListener((tabId, change, tab) => {
        if (change.status === 'complete' && !tab.discarded) tabText(tab);
      });
      chrome.tabs.onReplaced.addListener(async (addedId, removedId) => {
        const key = TEXT_KEY + removedId;
        const got = await chrome.storage.session.get(key);
        if (got && got[key]) await chrome.storage.session.set({ [TEXT_KEY + addedId]: got[key] });
        await chrome.storage.session.remove(key);
        prepared.delete(removedId);
      });
      chrome.tabs.onRemoved.addListener((tabId) => {
        chrome.storage.session.remove(TEXT_KEY + tabId);
        prepared.delete(tabId);
      });
    }

    return { handle, watchTabs, search, details, open, tabText };
  }

  const api = { createBridge, MAX_REPLY_BYTES };
  if (typeof module !== 'undefined' && module.exports) module.exports = api;
  else root.ZendrikBridge = api;
})(typeof globalThis !== 'undefined' ? globalThis : this);
