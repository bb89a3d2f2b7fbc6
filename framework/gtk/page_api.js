// The layer's command object, in the page's own world of the top frame. It has no way to the
// native side of its own: it hands each call to the layer's private world as a DOM event on
// its document, with JSON text as the detail, and hears answers and events the same way.
(function () {
  "use strict";
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, "__OVELA_SHELL__")) return;

  // Taken before any page script runs, so a page that replaces them later changes nothing.
  var doc = document;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var listenOn = EventTarget.prototype.addEventListener;
  var Event_ = CustomEvent;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var Promise_ = Promise;
  var Map_ = Map;
  var mapGet = Map.prototype.get;
  var mapSet = Map.prototype.set;
  var mapDelete = Map.prototype.delete;

  var pending = new Map_();
  var callbacks = new Map_();
  var nextCall = 1;
  var nextHandler = 1;

  function own(e) {
    return e.target === doc && typeof e.detail === "string";
  }

  listenOn.call(doc, "ovela-shell:reply", function (e) {
    if (!own(e)) return;
    var answer;
    try { answer = parse(e.detail); } catch (err) { return; }
    var call = mapGet.call(pending, answer.id);
    if (!call) return;
    mapDelete.call(pending, answer.id);
    if (answer.ok) call.resolve(answer.value);
    else call.reject(answer.error);
  });

  listenOn.call(doc, "ovela-shell:event", function (e) {
    if (!own(e)) return;
    var message;
    try { message = parse(e.detail); } catch (err) { return; }
    var callback = mapGet.call(callbacks, message.id);
    if (callback) callback({ event: message.event, id: message.id, payload: message.payload });
  });

  function invoke(name, args) {
    return new Promise_(function (resolve, reject) {
      var id = nextCall++;
      var text;
      try {
        text = stringify({ id: id, name: String(name), args: args === undefined ? {} : args });
      } catch (err) {
        reject(String(err));
        return;
      }
      mapSet.call(pending, id, { resolve: resolve, reject: reject });
      dispatch.call(doc, new Event_("ovela-shell:call", { detail: text }));
    });
  }

  function listen(event, callback) {
    if (typeof callback !== "function") return Promise_.reject("listen: callback is not a function");
    var handler = nextHandler++;
    mapSet.call(callbacks, handler, callback);
    return invoke("plugin:event|listen", { event: String(event), target: { kind: "Any" }, handler: handler })
      .then(function (id) {
        if (id !== handler) { mapDelete.call(callbacks, handler); mapSet.call(callbacks, id, callback); }
        return function unlisten() {
          mapDelete.call(callbacks, id);
          return invoke("plugin:event|unlisten", { event: String(event), eventId: id });
        };
      }, function (error) {
        mapDelete.call(callbacks, handler);
        throw error;
      });
  }

  var api = Object.freeze({ invoke: invoke, listen: listen });
  Object.defineProperty(window, "__OVELA_SHELL__", {
    value: api, enumerable: false, writable: false, configurable: false
  });
})();
