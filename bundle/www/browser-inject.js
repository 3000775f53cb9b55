// Injected into the in-app browser's page by the demo's injectScriptFile button.
(function () {
  var note = document.createElement("p");
  note.textContent = "A script file injected by the app ran here.";
  note.style.cssText = "background:#fff3c4;padding:8px;border-radius:6px";
  document.body.appendChild(note);
})();
