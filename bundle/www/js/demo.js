// The demo page: one button for every page action of every native plug-in. Each button sends its call
// through the bridge and writes every answer (status and message) under itself.
(function () {
  "use strict";

  var STATUS_NAMES = ["NoResult", "Ok", "ClassNotFound", "IllegalAccess", "InstantiationError",
    "MalformedUrl", "IoError", "InvalidAction", "JsonError", "Error"];
  var CLASS_NOT_FOUND = 2;
  var NORVIK_EVENTS = ["openNotification", "receiveNotification", "backgroundNotification"];

  var logList = document.getElementById("log");

  function log(text, kind) {
    var item = document.createElement("li");
    item.textContent = new Date().toLocaleTimeString() + "  " + text;
    if (kind)
      item.className = kind;
    logList.insertBefore(item, logList.firstChild);
  }

  function describe(message) {
    if (message === undefined || message === null)
      return "(no message)";
    if (message instanceof ArrayBuffer)
      return "ArrayBuffer(" + message.byteLength + " bytes)";
    try {
      return JSON.stringify(message);
    } catch (e) {
      return String(message);
    }
  }

  // Arguments built from the form fields.
  var argumentBuilders = {
    encryptArgs: function () { return [document.getElementById("plainText").value]; },
    decryptArgs: function () { return [document.getElementById("cipherText").value]; },
    encodeArgs: function () { return [{ data: document.getElementById("qrText").value }]; },
    openArgs: function () {
      return [document.getElementById("iabUrl").value, document.getElementById("iabTarget").value,
        document.getElementById("iabOptions").value];
    }
  };

  // Follow-ups that make some answers visible beyond their text.
  var afterResult = {
    "Encryptor.encrypt": function (result) {
      if (result.status === 1 && typeof result.message === "string")
        document.getElementById("cipherText").value = result.message;
    },
    "InAppBrowser.open": function (result) {
      // Every answer after the first on an open call is an event of the browser.
      if (!result.message || !result.message.type)
        return;
      var item = document.createElement("li");
      item.textContent = result.message.type + (result.message.url !== undefined ? " " + result.message.url : "") +
        (result.message.code !== undefined ? " (" + result.message.code + " " + result.message.message + ")" : "");
      document.getElementById("iabEvents").appendChild(item);
    },
    "BarcodeScanner.encode": function (result) {
      var image = document.getElementById("qrImage");
      if (result.status === 1 && result.message && result.message.file) {
        image.src = "file://" + result.message.file + "?t=" + Date.now();
        image.hidden = false;
      }
    }
  };

  // Actions that answer Ok with no message when they fail.
  var failedWhenEmpty = {
    "Encryptor.encrypt": "the text could not be encrypted",
    "Encryptor.decrypt": "the text could not be decrypted"
  };

  // Actions that only do their work: no answer ever comes back.
  var neverAnswers = { "InAppBrowser.show": true, "InAppBrowser.hide": true, "InAppBrowser.close": true };

  function markUnavailable(card) {
    card.classList.add("unavailable");
    card.querySelector(".badge").textContent = "not available";
  }

  function showResult(line, card, key, result) {
    var status = result.status;
    if (status === CLASS_NOT_FOUND) {
      line.className = "result unavailable";
      line.textContent = "not available in this build (status 2 ClassNotFound)";
      markUnavailable(card);
      log(key + " → not available", "error");
      return;
    }
    var name = STATUS_NAMES[status] || "?";
    var failed = status === 1 && (result.message === null || result.message === undefined) && failedWhenEmpty[key];
    line.className = "result " + (status === 1 && !failed ? "ok" : "error");
    line.textContent = "status " + status + " " + name + ": " + describe(result.message) +
      (failed ? " — " + failed : "") + (result.keep ? "  (more may follow)" : "");
    log(key + " → " + status + " " + describe(result.message));
    if (afterResult[key])
      afterResult[key](result);
  }

  function wire(button) {
    var card = button.closest(".card");
    var service = card.getAttribute("data-service");
    var action = button.getAttribute("data-action");
    var key = service + "." + action;

    var wrapper = document.createElement("div");
    wrapper.className = "action";
    button.parentNode.insertBefore(wrapper, button);
    wrapper.appendChild(button);
    var line = document.createElement("div");
    line.className = "result";
    wrapper.appendChild(line);

    button.addEventListener("click", function () {
      var from = button.getAttribute("data-args-from");
      var args = from ? argumentBuilders[from]() : JSON.parse(button.getAttribute("data-args") || "[]");
      if (!window.kestrin || typeof window.kestrin.exec !== "function") {
        line.className = "result error";
        line.textContent = "the native bridge is not available";
        return;
      }
      line.className = "result";
      line.textContent = "sent, waiting for an answer…";
      log(key + "(" + JSON.stringify(args).slice(1, -1) + ")");
      if (key === "Cache.removeWebviewCache" || neverAnswers[key])
        line.textContent = "sent; this action never answers";
      window.kestrin.exec(service, action, args, function (result) {
        showResult(line, card, key, result);
      });
    });
  }

  Array.prototype.forEach.call(document.querySelectorAll("button[data-action]"), wire);

  document.getElementById("clearLog").addEventListener("click", function () {
    logList.textContent = "";
  });

  NORVIK_EVENTS.forEach(function (name) {
    document.addEventListener("norvik." + name, function (event) {
      log("event norvik." + name + " " + describe(event.detail), "event");
    });
  });

  log("page loaded" + (window.kestrin ? "" : " (no native bridge)"));

  // Pushes, and the notification that launched the app, reach the page only once it has called the
  // push bridge; its listeners above are in place now, so resume push here.
  if (window.kestrin && typeof window.kestrin.call === "function") {
    window.kestrin.call("Norvik", "resumePush", []).then(function (result) {
      log("Norvik.resumePush → status " + result.status);
    });
  }
})();
