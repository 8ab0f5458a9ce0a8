// Matching of a query in page text with the app's rules: every character (extended grapheme
// cluster) folds to one code; accents are ignored, letter case too unless caseSensitive, and
// wordStart lets a match begin only where a word begins. Loaded by the service worker, injected
// into pages by "open", and required by the tests.
(function (root) {
  'use strict';

  const segmenter = new Intl.Segmenter(undefined, { granularity: 'grapheme' });
  const whiteSpace = /^\p{White_Space}/u;
  const marks = /[\p{Mn}\p{Me}]/gu;
  const alphabetic = /^[\p{Alphabetic}\p{N}]/u;

  // The segmenter slows down sharply on long strings, so long texts go through it in pieces cut
  // where a character boundary is certain: before an ASCII character that does not complete CR LF.
  const CHUNK = 512;

  function characters(text) {
    const out = [];
    let start = 0;
    while (start < text.length) {
      let end = Math.min(start + CHUNK, text.length);
      while (end < text.length && end < start + 16 * CHUNK) {
        const c = text.charCodeAt(end);
        if (c < 128 && !(c === 10 && text.charCodeAt(end - 1) === 13)) break;
        end++;
      }
      for (const s of segmenter.segment(text.slice(start, end))) out.push(s.segment);
      start = end;
    }
    return out;
  }

  // Full case folding, as far as the engine's case mappings give it: upper then lower also turns
  // "ß" into "ss" and a final sigma into a plain one. The dotless i folds to itself.
  function foldCase(s) {
    if (s === '\u0131') return s;
    return s.toUpperCase().toLowerCase();
  }

  function foldChar(c, caseSensitive) {
    if (c === '\r\n') return 32;
    const cp = c.codePointAt(0);
    if (c.length === 1 && cp < 128) {
      if (cp >= 65 && cp <= 90) return caseSensitive ? cp : cp + 32;
      if (cp === 9 || cp === 10 || cp === 13) return 32;
      return cp;
    }
    if (whiteSpace.test(c)) return 32;
    let s = c.normalize('NFD');
    if (!caseSensitive) s = foldCase(s).normalize('NFD');
    s = s.replace(marks, '');
    if (s === '') return 0;
    s = s.normalize('NFC');
    return s === '' ? 0 : s.codePointAt(0);
  }

  function isWordChar(code) {
    if (code < 128) {
      return (code >= 48 && code <= 57) || (code >= 65 && code <= 90) || (code >= 97 && code <= 122);
    }
    if (code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
    return alphabetic.test(String.fromCodePoint(code));
  }

  function fold(chars, caseSensitive) {
    const out = new Array(chars.length);
    for (let i = 0; i < chars.length; i++) out[i] = foldChar(chars[i], caseSensitive);
    return out;
  }

  // The text folded once for both case modes, so that many queries can reuse it.
  function prepareText(text) {
    return prepareChars(characters(text));
  }

  function prepareChars(chars) {
    let exact = null;
    let plain = null;
    return {
      chars,
      exact() { return exact || (exact = fold(chars, true)); },
      plain() { return plain || (plain = fold(chars, false)); },
    };
  }

  function startsWord(codes, at) {
    return at === 0 || !isWordChar(codes[at - 1]);
  }

  // [start, end) character ranges of the query, left to right, never overlapping.
  function ranges(query, text, options) {
    const prepared = typeof text === 'string' ? prepareText(text) : text;
    const opts = options || {};
    const trimmed = String(query).replace(/^[\p{White_Space}]+|[\p{White_Space}]+$/gu, '');
    if (trimmed === '') return [];
    const needle = fold(characters(trimmed), !!opts.caseSensitive);
    const hay = opts.caseSensitive ? prepared.exact() : prepared.plain();
    const words = hay;
    const q = needle.length;
    const out = [];
    if (q === 0 || hay.length < q) return out;
    for (let i = 0; i <= hay.length - q;) {
      let hit = hay[i] === needle[0];
      for (let k = 1; hit && k < q; k++) hit = hay[i + k] === needle[k];
      if (hit && (!opts.wordStart || startsWord(words, i))) {
        out.push([i, i + q]);
        i += q;
      } else {
        i += 1;
      }
    }
    return out;
  }

  // The excerpt around a match: `before` characters before it, `after` after its end, "…" where
  // the text is cut. White space becomes a space so the excerpt stays on one line.
  function excerpt(chars, range, before, after) {
    const lo = range[0] - before;
    const hi = range[1] + after;
    let s = chars.slice(Math.max(lo, 0), Math.min(hi, chars.length))
      .map((c) => (c === '\r\n' || whiteSpace.test(c) ? ' ' : c)).join('');
    if (lo > 0) s = '\u2026' + s;
    if (hi < chars.length) s += '\u2026';
    return s;
  }

  function snippet(chars, range) {
    return excerpt(chars, range, 30, 50);
  }

  const api = { characters, foldChar, isWordChar, prepareText, prepareChars, ranges, excerpt, snippet };
  if (typeof module !== 'undefined' && module.exports) module.exports = api;
  else root.ZendrikMatcher = api;
})(typeof globalThis !== 'undefined' ? globalThis : this);
