// The layer's private world of the top frame: the only script that can reach the native
// command handler. It forwards the page's calls and hands back their answers; events from the
// native side are dispatched on the document by script evaluated in this world.
(function () {
  "use strict";
  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ovelaShell;
  if (!channel || window.top !== window) return;
  var doc = document;

  function answer(id, reply) {
    var detail;
    try {
      var parsed = JSON.parse(reply);
      detail = JSON.stringify({ id: id, ok: parsed.ok === true, value: parsed.value, error: parsed.error });
    } catch (err) {
      detail = JSON.stringify({ id: id, ok: false, error: "bad answer from the shell" });
    }
    doc.dispatchEvent(new CustomEvent("ovela-shell:reply", { detail: detail }));
  }

  doc.addEventListener("ovela-shell:call", function (e) {
    if (e.target !== doc || typeof e.detail !== "string") return;
    var id;
    try { id = JSON.parse(e.detail).id; } catch (err) { return; }
    if (typeof id !== "number") return;
    channel.postMessage(e.detail).then(function (reply) {
      answer(id, reply);
    }, function (error) {
      answer(id, JSON.stringify({ ok: false, error: String(error && error.message || error) }));
    });
  });
})();
