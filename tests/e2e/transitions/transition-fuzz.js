// Page side of the transition fuzz test. Defines window.transitionFuzz: `call` sends one page call and
// keeps every answer it gets, in the order the page receives them; `calls` gives them back in a short
// form (status, and for the in-app browser's events the event's type).
(function () {
  'use strict';
  if (window.transitionFuzz) return;

  var calls = [];

  function brief(result) {
    var message = result.message;
    var kind = message === null || message === undefined ? 'none'
      : (typeof message === 'object' && typeof message.type === 'string') ? message.type : typeof message;
    return { status: result.status, kind: kind, keep: !!result.keep };
  }

  window.transitionFuzz = {
    call: function (service, action, args) {
      var index = calls.length;
      var record = { service: service, action: action, answers: [] };
      calls.push(record);
      kestrin.exec(service, action, args, function (result) { record.answers.push(brief(result)); });
      return index;
    },
    calls: function () { return calls; },
    answerCount: function () {
      var n = 0;
      for (var i = 0; i < calls.length; i++) n += calls[i].answers.length;
      return n;
    }
  };
})();
