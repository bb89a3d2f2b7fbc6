// The layer's private world of the top frame: the only script that can reach the native
// command handler. It forwards the page's calls and hands back their answers; events from the
// native side are dispatched on the document by script evaluated in this world.
(function () {
  "use strict";
  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ovelaShell;
  if (!channel || window.top !== window) return;
  var doc = document;

  function reply(id, detail) {
    doc.dispatchEvent(new CustomEvent("ovela-shell:reply", { detail: detail }));
  }

  // The shell answers every call through the reply's error message (see window.cpp), with the
  // JSON text of an object {"ok":...}; the id goes in front of its members as text, so an
  // answer is never parsed twice on its way to the page. Any other text is WebKit's own.
  function answered(id, error) {
    var text = error && error.message;
    if (typeof text === "string" && text.charAt(0) === "{" && text.charAt(1) === "\"")
      reply(id, '{"id":' + id + "," + text.slice(1));
    else
      reply(id, JSON.stringify({ id: id, ok: false, error: String(text || error) }));
  }

  // The page API writes every call as {"id":N,...}; reading the id from the front spares
  // parsing calls that carry megabytes.
  var ID_FRONT = /^\{"id":(\d{1,15}),/;

  doc.addEventListener("ovela-shell:call", function (e) {
    if (e.target !== doc || typeof e.detail !== "string") return;
    var front = ID_FRONT.exec(e.detail.slice(0, 32));
    if (!front) return;
    var id = Number(front[1]);
    // The document's own address goes in front of the call, so that a call still on its way
    // when the top frame commits another page is not taken for a call of that page.
    channel.postMessage(location.href + "\n" + e.detail).then(function () {
      reply(id, JSON.stringify({ id: id, ok: false, error: "bad answer from the shell" }));
    }, function (error) {
      answered(id, error);
    });
  });
})();
