/*
 * Builds the JavaScript text that links the shell and the page: the page bridge script with its
 * access parameters filled in, and the answer and event scripts or reply entries the shell sends
 * back. Bytes travel both ways as a one-key object whose key is bytesKey(), the same text as the
 * page's BYTES constant, and whose value is Base64. encodeBinary makes that form on the way out,
 * and decodeBytes turns it back into JSON binary on the way in. Callback identifiers are pasted
 * between quotes without escaping, so every answer first passes isValidCallbackId. An optional
 * stamp lets the page order what arrives by script against what arrives in a batch reply.
 */
#include "kestrin/BridgeScript.h"

#include "platform/foundation/Base64.h"

namespace kestrin {

namespace {

// The page side of the bridge. Calls are queued and posted once per turn as one batch, each call
// serialised on its own so that one bad argument list fails only its own call.
const char* const pageScript = R"JS((function (ACCESS) {
  'use strict';
  if (window.kestrin && window.kestrin.__bridge) return;
  // Only the app's own content gets the page API: its web folder and the allowed origins. Every
  // message carries the token, which no other frame can read, and the shell checks both again.
  function isAppContent() {
    try {
      if (location.protocol === 'file:')
        return ACCESS.folder !== '' && decodeURIComponent(location.pathname).indexOf(ACCESS.folder) === 0;
      return ACCESS.origins.indexOf(location.origin) >= 0;
    } catch (e) { return false; }
  }
  if (!isAppContent()) return;
  var BYTES = '\u0000kestrin:bytes';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var callbacks = new Map();
  var counter = 0;
  var queue = [];
  var scheduled = false;
  // Answers and events come by two roads: the reply to a posted batch, and scripts the shell
  // evaluates. WebKit keeps no order between them: a reply settles a promise whose reaction runs on
  // a later microtask checkpoint, and a script evaluated after the reply can run first. So the shell
  // stamps each with a rising number; while a reply is awaited, what comes by script is held and
  // handed over with the reply's answers in stamp order.
  var awaitedReplies = 0;
  var held = [];

  function encodeBytes(u8) {
    var text = '';
    for (var i = 0; i < u8.length; i += 0x8000)
      text += String.fromCharCode.apply(null, u8.subarray(i, i + 0x8000));
    return btoa(text);
  }
  function decodeBytes(b64) {
    var text = atob(b64);
    var u8 = new Uint8Array(text.length);
    for (var i = 0; i < text.length; i++) u8[i] = text.charCodeAt(i);
    return u8.buffer;
  }
  function replacer(key, value) {
    if (value instanceof ArrayBuffer) { var o = {}; o[BYTES] = encodeBytes(new Uint8Array(value)); return o; }
    if (ArrayBuffer.isView(value)) { var v = {}; v[BYTES] = encodeBytes(new Uint8Array(value.buffer, value.byteOffset, value.byteLength)); return v; }
    return value;
  }
  function hasBytes(value) {
    if (value === null || typeof value !== 'object') return false;
    if (value instanceof ArrayBuffer || ArrayBuffer.isView(value)) return true;
    if (typeof value.toJSON === 'function') return false;
    if (Array.isArray(value)) {
      for (var i = 0; i < value.length; i++) if (hasBytes(value[i])) return true;
      return false;
    }
    for (var k in value) if (Object.prototype.hasOwnProperty.call(value, k) && hasBytes(value[k])) return true;
    return false;
  }
  function revive(value) {
    if (value === null || typeof value !== 'object') return value;
    if (Array.isArray(value)) { for (var i = 0; i < value.length; i++) value[i] = revive(value[i]); return value; }
    var keys = Object.keys(value);
    if (keys.length === 1 && keys[0] === BYTES && typeof value[BYTES] === 'string') return decodeBytes(value[BYTES]);
    for (var k = 0; k < keys.length; k++) value[keys[k]] = revive(value[keys[k]]);
    return value;
  }
  function deliver(id, status, message, keep) {
    var callback = callbacks.get(id);
    if (!keep) callbacks.delete(id);
    if (!callback) return;
    try { callback({ status: status, message: message, keep: !!keep }); }
    catch (e) { console.error('kestrin: callback ' + id + ' threw: ' + e); }
  }
  function flush() {
    scheduled = false;
    var batch = queue;
    queue = [];
    var parts = [];
    batch.forEach(function (entry) {
      // A replacer takes JSON.stringify off its fast path, so it is used only for calls carrying bytes.
      try { parts.push(hasBytes(entry[3]) ? JSON.stringify(entry, replacer) : JSON.stringify(entry)); }
      catch (e) { setTimeout(deliver, 0, entry[0], 8, 'arguments cannot be sent: ' + e, false); }
    });
    if (!parts.length) return;
    var text = '[' + parts.join(',') + ']';
    if (!handlers || !handlers.kestrin) {
      batch.forEach(function (entry) { setTimeout(deliver, 0, entry[0], 9, 'no native bridge', false); });
      return;
    }
    awaitedReplies++;
    var reply;
    try { reply = handlers.kestrin.postMessage(ACCESS.token + text); }
    catch (e) { console.error('kestrin: ' + e); }
    if (reply && typeof reply.then === 'function')
      reply.then(deliverBatch, function (e) { console.error('kestrin: ' + e); deliverBatch(null); });
    else
      deliverBatch(null);
  }
  function deliverBatch(text) {
    var answers = [];
    try { if (text) answers = JSON.parse(text); }
    catch (e) { console.error('kestrin: ' + e); }
    for (var i = 0; i < answers.length; i++) {
      var a = answers[i];
      held.push([a[5], deliver, [a[0], a[1], a[4] ? revive(a[2]) : a[2], a[3]]]);
    }
    if (--awaitedReplies > 0) return;
    var due = held;
    held = [];
    due.sort(function (x, y) { return x[0] - y[0]; });
    for (var k = 0; k < due.length; k++) due[k][1].apply(null, due[k][2]);
  }
  // Runs what came by script now, or holds it while a batch's reply, which may carry earlier
  // answers, is awaited.
  function arrived(stamp, run, args) {
    if (awaitedReplies > 0 && stamp !== undefined) held.push([stamp, run, args]);
    else run.apply(null, args);
  }
  function exec(service, action, args, onResult) {
    // The identifier is made from a safe form of the name, so every call can be answered.
    var id = String(service).replace(/[^A-Za-z0-9._-]/g, '_').slice(0, 64) + (++counter);
    if (typeof onResult === 'function') callbacks.set(id, onResult);
    queue.push([id, service, action, args === undefined ? [] : args]);
    if (!scheduled) { scheduled = true; queueMicrotask(flush); }
    return id;
  }
  function call(service, action, args) {
    return new Promise(function (resolve) {
      exec(service, action, args, function (r) { resolve({ status: r.status, message: r.message }); });
    });
  }
  function fireDocumentEvent(name, detail) {
    document.dispatchEvent(new CustomEvent(name, { detail: detail }));
  }
  var api = window.kestrin || {};
  api.exec = exec;
  api.call = call;
  api.fireDocumentEvent = fireDocumentEvent;
  Object.defineProperty(api, '__bridge', { value: true });
  Object.defineProperty(api, '__result', { value: function (id, status, message, keep, hasBytes, stamp) {
    arrived(stamp, deliver, [id, status, hasBytes ? revive(message) : message, keep]);
  } });
  Object.defineProperty(api, '__event', { value: function (name, detail, hasBytes, stamp) {
    arrived(stamp, fireDocumentEvent, [name, hasBytes ? revive(detail) : detail]);
  } });
  window.kestrin = api;
})
)JS";

// Recurses into arrays and objects, since is_structured covers both, and stops at the first binary
// value found; scalars and strings answer false.
bool containsBinary(const nlohmann::json& value)
{
    if (value.is_binary())
        return true;
    if (value.is_structured()) {
        for (const auto& element : value)
            if (containsBinary(element))
                return true;
    }
    return false;
}

// Returns a copy in which each binary value, at any depth, becomes {bytesKey(): Base64 text}. For
// example, [1, binary{1,2,3}] becomes [1, {"\0kestrin:bytes": "AQID"}], which the page's revive
// turns back into an ArrayBuffer.
nlohmann::json encodeBinary(const nlohmann::json& value)
{
    if (value.is_binary()) {
        const auto& bytes = value.get_binary();
        return nlohmann::json { { BridgeScript::bytesKey(), platform::Base64::encode(std::span<const uint8_t>(bytes.data(), bytes.size())) } };
    }
    if (value.is_array()) {
        auto out = nlohmann::json::array();
        for (const auto& element : value)
            out.push_back(encodeBinary(element));
        return out;
    }
    if (value.is_object()) {
        auto out = nlohmann::json::object();
        for (auto it = value.begin(); it != value.end(); ++it)
            out[it.key()] = encodeBinary(it.value());
        return out;
    }
    return value;
}

// Indent -1 gives compact text on one line, so the result can be spliced into a single script.
std::string dump(const nlohmann::json& value)
{
    // Text that is not valid UTF-8 is repaired rather than failing the whole answer.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A JSON string literal with its quotes and escapes is also a valid JavaScript string literal, so
// arbitrary text such as an event name cannot break out of the script.
std::string quote(const std::string& text)
{
    return dump(nlohmann::json(text));
}

}

// The length 14 must be given: built from a char pointer alone, the string would stop at the
// leading NUL and be empty.
const std::string& BridgeScript::bytesKey()
{
    static const std::string key("\0kestrin:bytes", 14);
    return key;
}

// pageScript is a bare function expression; appending "(parameters);" calls it at once with the
// parameters as ACCESS. Dumping them as JSON escapes the token, folder and origins so they stay
// data within the script.
std::string BridgeScript::source(const PageAccess& access)
{
    nlohmann::json parameters = { { "token", access.token }, { "folder", access.contentFolder }, { "origins", access.origins } };
    return std::string(pageScript) + "(" + dump(parameters) + ");\n";
}

// The page sends the token directly followed by the batch text, so only the first token.size()
// characters are compared. An empty token rejects every message.
bool BridgeScript::hasToken(std::string_view message, std::string_view token)
{
    if (token.empty() || message.size() < token.size())
        return false;
    // Compared in constant time: the token is what keeps other frames out.
    unsigned char difference = 0;
    // The loop always covers the whole token and never leaves early on a mismatch, so its time
    // does not depend on where the first differing character lies.
    for (size_t i = 0; i < token.size(); ++i)
        difference |= static_cast<unsigned char>(message[i] ^ token[i]);
    return difference == 0;
}

// Accepts 1 to 100 characters from A-Z, a-z, 0-9, '.', '_' and '-'. The page's exec makes
// identifiers this way: service "My Plugin!" with counter 1 gives "My_Plugin_1".
bool BridgeScript::isValidCallbackId(std::string_view callbackId)
{
    if (callbackId.empty() || callbackId.size() > 100)
        return false;
    for (char c : callbackId) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!allowed)
            return false;
    }
    return true;
}

// hasBytes is an output: the page revives byte objects only when it is true, and the copy made by
// encodeBinary is skipped when there are no bytes.
std::string BridgeScript::toScriptLiteral(const nlohmann::json& value, bool& hasBytes)
{
    hasBytes = containsBinary(value);
    return dump(hasBytes ? encodeBinary(value) : value);
}

namespace {

// Adds the stamp as a trailing argument such as ",42". Without it the page sees undefined, and its
// arrived() runs the call at once instead of holding it.
std::string stampArgument(std::optional<uint64_t> stamp)
{
    return stamp ? "," + std::to_string(*stamp) : std::string();
}

// The answer's arguments as the page's `__result` takes them: "callbackId",status,message,keep,hasBytes.
std::string resultArguments(const CallResult& result, const std::string& callbackId)
{
    bool hasBytes = false;
    std::string message = BridgeScript::toScriptLiteral(result.messageOrNull(), hasBytes);
    std::string arguments;
    // The extra 32 bytes cover the two quotes, the commas, the status digits and the two flags
    // (",false,false" alone is 12).
    arguments.reserve(message.size() + callbackId.size() + 32);
    arguments += '"';
    arguments += callbackId;
    arguments += "\",";
    // The status goes out as its integer value; the page hands it to the callback unchanged as
    // status.
    arguments += std::to_string(static_cast<int>(result.status()));
    arguments += ',';
    arguments += message;
    // The keep flag tells the page's deliver to leave the callback registered, so later answers to
    // the same identifier still reach it.
    arguments += result.holdCallback() ? ",true" : ",false";
    arguments += hasBytes ? ",true" : ",false";
    return arguments;
}

}

// An identifier that fails the check yields no script, so nothing is evaluated for it.
// "window.kestrin&&" keeps a page without the bridge from throwing, and "void 0" makes the
// script's completion value undefined.
std::optional<std::string> BridgeScript::resultScript(const CallResult& result, const std::string& callbackId, std::optional<uint64_t> stamp)
{
    if (!isValidCallbackId(callbackId))
        return std::nullopt;
    return "window.kestrin&&kestrin.__result(" + resultArguments(result, callbackId) + stampArgument(stamp) + ");void 0;";
}

// One element of a batch reply: the page's deliverBatch reads indexes 0 to 4 as the result
// arguments and index 5 as the stamp, which is always present here.
std::optional<std::string> BridgeScript::resultEntry(const CallResult& result, const std::string& callbackId, uint64_t stamp)
{
    if (!isValidCallbackId(callbackId))
        return std::nullopt;
    return "[" + resultArguments(result, callbackId) + stampArgument(stamp) + "]";
}

// The name is quoted through JSON because it is arbitrary text. The page's __event dispatches it
// as a document event, with the detail revived when the flag is true.
std::string BridgeScript::eventScript(const std::string& name, const nlohmann::json& detail, std::optional<uint64_t> stamp)
{
    bool hasBytes = false;
    std::string literal = toScriptLiteral(detail, hasBytes);
    return "window.kestrin&&kestrin.__event(" + quote(name) + "," + literal + (hasBytes ? ",true" : ",false") + stampArgument(stamp)
        + ");void 0;";
}

// The inverse of encodeBinary, applied in place. Only an object with exactly one member, keyed
// bytesKey(), whose string value decodes as Base64 becomes binary; {"a": {bytesKey(): "AQID"}}
// becomes {"a": binary{1,2,3}}. Anything else is searched member by member.
void BridgeScript::decodeBytes(nlohmann::json& value)
{
    if (value.is_array()) {
        for (auto& element : value)
            decodeBytes(element);
        return;
    }
    if (!value.is_object())
        return;
    if (value.size() == 1) {
        auto it = value.find(bytesKey());
        if (it != value.end() && it->is_string()) {
            auto bytes = platform::Base64::decode(it->get<std::string>());
            if (bytes) {
                // Assigning replaces the object that the iterator points into, so the function
                // must return at once rather than go on to the loop below.
                value = nlohmann::json::binary(std::move(*bytes));
                return;
            }
        }
    }
    // A single-key object whose Base64 does not decode stays an object; recursing then reaches
    // only its string value, which is left unchanged.
    for (auto& element : value)
        decodeBytes(element);
}

}
