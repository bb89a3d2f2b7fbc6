// The layer's command object, in the page's own world of the main frame. The web-process
// extension evaluates this text as a function when the frame's window object is made, before
// any page script, and calls it with its native functions: send(id, text) hands a call to the
// shell, sendWithData(id, text, data) one with a long "data" argument beside its text. The
// extension calls back what this function returns, reply(id, text) with the answer's JSON text
// and event(text) with an event's. The native functions are held by this closure alone; they
// are on no object a page can reach.
(function (send, sendWithData) {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__OVELA_SHELL__")) return null;

  // Taken before any page script runs, so a page that replaces them later changes nothing.
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var Promise_ = Promise;
  var Map_ = Map;
  var mapGet = Map.prototype.get;
  var mapSet = Map.prototype.set;
  var mapDelete = Map.prototype.delete;
  var getPrototypeOf = Object.getPrototypeOf;
  var hasOwn = Object.prototype.hasOwnProperty;
  var ObjectProto = Object.prototype;
  var String_ = String;
  var isWellFormed = String.prototype.isWellFormed;

  var pending = new Map_();
  var callbacks = new Map_();
  var nextCall = 1;
  var nextHandler = 1;

  // A long string under "data" of a plain object (the installer's pieces) travels beside the
  // call's JSON text: it is neither quoted here nor searched for escapes on the other side.
  // Only a well-formed one (always so for a string of Latin-1 characters, which the engine
  // knows without looking): a lone surrogate has no UTF-8 form, and goes in the text, where it
  // is refused as before.
  var SIDE_DATA = 4096;

  function reply(id, text) {
    var call = mapGet.call(pending, id);
    if (!call) return;
    mapDelete.call(pending, id);
    var answer;
    try { answer = parse(text); } catch (err) { call.reject("bad answer from the shell"); return; }
    if (answer.ok) call.resolve(answer.value);
    else call.reject(answer.error);
  }

  function event(text) {
    var message;
    try { message = parse(text); } catch (err) { return; }
    var callback = mapGet.call(callbacks, message.id);
    if (callback) callback({ event: message.event, id: message.id, payload: message.payload });
  }

  function invoke(name, args) {
    return new Promise_(function (resolve, reject) {
      var id = nextCall++;
      var text, data = null;
      try {
        if (args === undefined) args = {};
        if (args !== null && typeof args === "object" && getPrototypeOf(args) === ObjectProto &&
            hasOwn.call(args, "data") && !hasOwn.call(args, "toJSON")) {
          var long = args.data;  // read once: a getter may answer differently each time
          if (typeof long === "string" && long.length >= SIDE_DATA &&
              typeof isWellFormed === "function" && isWellFormed.call(long)) {
            var rest = {};
            for (var key in args) if (key !== "data" && hasOwn.call(args, key)) rest[key] = args[key];
            data = long;
            args = rest;
          }
        }
        text = stringify({ id: id, name: String_(name), args: args });
      } catch (err) {
        reject(String_(err));
        return;
      }
      mapSet.call(pending, id, { resolve: resolve, reject: reject });
      if (data === null) send(id, text);
      else sendWithData(id, text, data);
    });
  }

  function listen(event, callback) {
    if (typeof callback !== "function") return Promise_.reject("listen: callback is not a function");
    var handler = nextHandler++;
    mapSet.call(callbacks, handler, callback);
    return invoke("plugin:event|listen", { event: String_(event), target: { kind: "Any" }, handler: handler })
      .then(function (id) {
        if (id !== handler) { mapDelete.call(callbacks, handler); mapSet.call(callbacks, id, callback); }
        return function unlisten() {
          mapDelete.call(callbacks, id);
          return invoke("plugin:event|unlisten", { event: String_(event), eventId: id });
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
  return { reply: reply, event: event };
})
