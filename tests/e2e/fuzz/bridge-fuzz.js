// Random page calls for the bridge fuzz test. Defines window.bridgeFuzz(seed, count), which sends
// `count` calls (and a few raw messages) with random arguments over every service and action that the
// sample page has a button for, plus unknown ones, and resolves to {sent, answered, raw, waiting} once every
// call is answered or no answer has come for a while (some calls wait for the user: a scan, a
// fingerprint). The same seed sends the same calls.
(function () {
  'use strict';
  if (window.bridgeFuzz) return;

  function generator(seed) {
    var state = seed >>> 0 || 1;
    function next() { // xorshift32
      state ^= state << 13; state >>>= 0;
      state ^= state >>> 17;
      state ^= state << 5; state >>>= 0;
      return state;
    }
    function below(n) { return next() % n; }
    function chance(p) { return next() / 4294967296 < p; }
    function pick(list) { return list[below(list.length)]; }
    return { next: next, below: below, chance: chance, pick: pick };
  }

  var SPECIAL_UNITS = [0x0000, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xFFFE, 0xFFFF, 0xFEFF, 0x202E, 0x000A, 0x0022, 0x005C, 0x0027, 0x003C];
  var WORDS = ['', ' ', 'true', 'yes', '0', '1', '-1', 'null', 'https://127.0.0.1:9/', 'file:///etc/passwd', '../../x', '_self',
    '_blank', '_system', 'location=no,toolbar=yes', '\u0000kestrin:bytes', '</script><script>', '${x}', '%00%ZZ', '😀', 'Grüße, 世界'];
  var NUMBERS = [0, -0, 1, -1, 0.5, 1e308, -1e308, 5e-324, 2147483647, -2147483648, 4294967296, 9007199254740993,
    Number.MAX_SAFE_INTEGER, NaN, Infinity, -Infinity];

  // Text of printable ASCII, other alphabets and NULs. In half of the batches (`wildBatch`) one text
  // in four also holds any UTF-16 unit, lone surrogates included.
  var wildBatch = false;
  function text(r, huge) {
    var length = huge ? 262144 + r.below(1 << 21) : r.below(r.chance(0.1) ? 2000 : 24);
    if (huge && r.chance(0.5)) return 'x'.repeat(length);
    var wild = wildBatch && r.chance(0.25);
    var units = [];
    for (var i = 0; i < length; i++) {
      var kind = r.below(10);
      if (kind < 4) units.push(0x20 + r.below(95));
      else if (kind < 5) units.push(0);
      else if (wild && kind < 7) units.push(r.pick(SPECIAL_UNITS));
      else if (wild && kind < 9) units.push(r.below(0x10000));
      else units.push(0x80 + r.below(0x780));
    }
    var out = '';
    for (var j = 0; j < units.length; j += 4096) out += String.fromCharCode.apply(null, units.slice(j, j + 4096));
    return out;
  }
  function bytes(r, huge) {
    var length = huge ? 262144 + r.below(1 << 21) : r.below(r.chance(0.1) ? 5000 : 40);
    var u8 = new Uint8Array(length);
    for (var i = 0; i < Math.min(length, 4096); i++) u8[i] = r.below(256);
    var kind = r.below(4);
    if (kind === 0) return u8.buffer;
    if (kind === 1) return u8;
    if (kind === 2) return new Int32Array(u8.buffer, 0, length >> 2);
    return new DataView(u8.buffer);
  }
  function value(r, depth) {
    var huge = r.chance(0.002);
    switch (r.below(depth > 4 ? 7 : 10)) {
    case 0: return r.pick(NUMBERS);
    case 1: return (r.next() | 0) * (r.chance(0.5) ? 1 : 1 / 7);
    case 2: return text(r, huge);
    case 3: return r.pick(WORDS);
    case 4: return r.chance(0.5) ? null : r.chance(0.5);
    case 5: return bytes(r, huge);
    case 6: return r.chance(0.5) ? undefined : { '\u0000kestrin:bytes': r.chance(0.5) ? text(r, false) : value(r, depth + 1) };
    case 7: case 8: {
      var list = [];
      var n = huge ? 100000 : r.below(6);
      for (var i = 0; i < n; i++) list.push(huge ? i : value(r, depth + 1));
      return list;
    }
    default: {
      var object = {};
      var m = r.below(6);
      for (var k = 0; k < m; k++) object[r.chance(0.7) ? r.pick(WORDS) + k : text(r, false)] = value(r, depth + 1);
      return object;
    }
    }
  }
  // Deeper than the bridge reads (those calls fail alone), and now and then deeper than the page's
  // JSON.stringify can write (those fail on the page side).
  function nested(r) {
    var depth = 1 + r.below(r.chance(0.02) ? 20000 : r.chance(0.2) ? 1000 : 64);
    var inner = r.chance(0.5) ? 'deep' : bytes(r, false);
    for (var i = 0; i < depth; i++) inner = r.chance(0.5) ? [inner] : { d: inner };
    return inner;
  }
  function argumentsFor(r) {
    var kind = r.below(20);
    if (kind === 0) return undefined;
    if (kind === 1) return null;
    if (kind === 2) return value(r, 3); // not a list
    if (kind === 3) { // what JSON cannot hold: the call fails on the page side
      var cyclic = [1];
      cyclic.push(cyclic);
      return r.chance(0.5) ? cyclic : [function () {}, Symbol('s'), { toJSON: function () { throw new Error('no'); } }];
    }
    var list = [];
    var n = r.below(6);
    for (var i = 0; i < n; i++) list.push(r.chance(0.05) ? nested(r) : value(r, 0));
    return list;
  }

  // The services and actions of the sample page's buttons, and some that do not exist.
  function targets() {
    var found = [];
    document.querySelectorAll('[data-service]').forEach(function (card) {
      card.querySelectorAll('[data-action]').forEach(function (button) {
        found.push([card.dataset.service, button.dataset.action]);
      });
      found.push([card.dataset.service, 'noSuchAction']);
    });
    found.push(['NoSuchService', 'echo'], ['', ''], ['Cache', ''], ['a.b-c_d', 'x']);
    return found;
  }

  // Arguments that would end the test rather than the call: a true first argument makes the cache
  // plug-in end the process, and a browser opened over the page itself would take the page away.
  function pinned(service, action, args) {
    if (!Array.isArray(args)) return args;
    if (service === 'Cache' && action === 'removeWebviewCache') args[0] = false;
    if (service === 'InAppBrowser' && action === 'open') args[1] = '_blank';
    return args;
  }

  window.bridgeFuzz = function (seed, count) {
    var r = generator(seed);
    var list = targets();
    var sent = 0, answered = 0, raw = 0;
    // Counts a call once, however many answers a held callback receives; `waiting` counts the calls
    // not answered yet by service and action.
    var waiting = {};
    function firstAnswer(key) {
      var seen = false;
      waiting[key] = (waiting[key] || 0) + 1;
      return function () {
        if (seen) return;
        seen = true;
        answered++;
        if (--waiting[key] === 0) delete waiting[key];
      };
    }
    var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kestrin;
    return new Promise(function (done) {
      function batch() {
        var size = Math.min(1 + r.below(40), count - sent);
        wildBatch = r.chance(0.5);
        for (var i = 0; i < size; i++) {
          var target = r.pick(list);
          var service = r.chance(0.03) ? value(r, 4) : target[0];
          var action = r.chance(0.03) ? value(r, 4) : target[1];
          var onAnswer = firstAnswer(target[0] + '.' + target[1]);
          try {
            kestrin.exec(service, action, pinned(target[0], target[1], argumentsFor(r)), onAnswer);
          } catch (e) { onAnswer(); } // refused on the page side: nothing reached native code
          sent++;
        }
        // Raw messages as a page that skips the page API could post them.
        if (handler && r.chance(0.2)) {
          raw++;
          var message = r.chance(0.5) ? text(r, r.chance(0.01)) : JSON.stringify([[r.pick(WORDS), r.pick(WORDS), r.pick(WORDS), [text(r, false)]]]);
          try { handler.postMessage(r.chance(0.1) ? value(r, 2) : message).catch(function () {}); } catch (e) {}
        }
        if (sent < count) setTimeout(batch, 0);
        else settle(answered, Date.now());
      }
      // Calls that wait for the user (a prompt, a screen) or answer nothing may stay unanswered; any
      // other pending call is given far longer, as a sanitizer build on a busy machine can pause for
      // seconds between answers.
      function onlyWaitersLeft() {
        return Object.keys(waiting).every(function (key) {
          return key.indexOf('TouchID.') === 0 || key.indexOf('InAppBrowser.') === 0
            || key === 'BarcodeScanner.scan' || key === 'Cache.removeWebviewCache';
        });
      }
      function settle(seen, since) {
        if (answered !== seen) { seen = answered; since = Date.now(); }
        var quiet = Date.now() - since;
        if (answered >= sent || (quiet > 1500 && onlyWaitersLeft()) || quiet > 30000)
          done({ sent: sent, answered: answered, raw: raw, waiting: waiting });
        else setTimeout(settle, 20, seen, since);
      }
      batch();
    });
  };
})();
