// Page bridge of the desktop shell: runs in every new document of the shell's windows before
// any page script. It serves the panel's speech messages through the shell's speech commands
// and keeps the window inside its own panel. It adds nothing visible, and nothing in it may
// break a page: every entry point swallows its own errors.

(function () {
  "use strict";
  try {
    if (window.__OVELA_DESKTOP_BRIDGE_INSTALLED__) return;
    window.__OVELA_DESKTOP_BRIDGE_INSTALLED__ = true;
    window.__OVELA_DESKTOP__ = true;

    // The shell substitutes its platform domain here, as a JSON string literal.
    var PLATFORM_DOMAIN = "@OVELA_PLATFORM_DOMAIN@";
    var MAX_TEXT = 400;
    // Taken before any page script runs, so a page that replaces them later cannot steer us.
    var PromiseCtor = window.Promise;
    var URLCtor = window.URL;
    var nativeTtsProbed = false;
    var nativeTtsAvailable = false;

    var invoke = function (name, args) {
      try {
        var api = window.__OVELA_SHELL__;
        if (!api || typeof api.invoke !== "function") return null;
        return api.invoke(name, args);
      } catch (e) {
        return null;
      }
    };

    // Answers that nobody awaits must not surface as unhandled rejections in the page.
    var quiet = function (p) {
      try {
        if (p && typeof p.then === "function") p.then(null, function () {});
      } catch (e) {}
    };

    var isTrustedOrigin = function (origin) {
      try {
        if (origin === window.location.origin) return true;
        var host = new URLCtor(origin).hostname;
        var suffix = "." + PLATFORM_DOMAIN;
        // An unset domain must not turn every host name into a trusted one.
        if (PLATFORM_DOMAIN !== "" &&
            (host === PLATFORM_DOMAIN ||
             (host.length >= suffix.length && host.slice(-suffix.length) === suffix))) {
          return true;
        }
        return host === "localhost" || host === "127.0.0.1";
      } catch (e) {
        return false;
      }
    };

    var probeNativeTts = function () {
      if (nativeTtsProbed) return PromiseCtor.resolve(nativeTtsAvailable);
      nativeTtsProbed = true;
      var p = invoke("tts_available", {});
      if (!p || typeof p.then !== "function") {
        nativeTtsAvailable = false;
        return PromiseCtor.resolve(false);
      }
      return new PromiseCtor(function (resolve) {
        var fail = function () {
          nativeTtsAvailable = false;
          resolve(false);
        };
        try {
          p.then(function (answer) {
            nativeTtsAvailable = !!answer;
            resolve(nativeTtsAvailable);
          }, fail);
        } catch (e) {
          fail();
        }
      });
    };

    var speechText = function (text) {
      if (typeof text !== "string") return "";
      var cut = text.slice(0, MAX_TEXT);
      // A cut through a surrogate pair would leave a lone half, which no JSON reader on the
      // shell's side accepts; the whole speech would be lost for one character.
      var last = cut.charCodeAt(cut.length - 1);
      if (cut.length === MAX_TEXT && last >= 0xd800 && last <= 0xdbff) cut = cut.slice(0, -1);
      return cut.trim();
    };

    var pong = function (ev) {
      try {
        var target = ev.source || window;
        target.postMessage({ type: "ovela.tts.pong" }, ev.origin === "null" ? "*" : ev.origin);
      } catch (e) {}
    };

    var onMessage = function (ev) {
      try {
        var data = ev.data;
        if (!data) return;
        var type = data.type;
        if (typeof type !== "string" || type.indexOf("ovela.tts.") !== 0) return;
        if (!isTrustedOrigin(ev.origin)) return;
        if (type === "ovela.tts.speak") {
          var text = speechText(data.text);
          if (text === "") return;
          var lang = typeof data.lang === "string" ? data.lang : "fa-IR";
          var rate = typeof data.rate === "number" && data.rate > 0 && data.rate <= 2 ? data.rate : 1.0;
          probeNativeTts().then(function (available) {
            if (available) quiet(invoke("tts_speak", { text: text, lang: lang, rate: rate }));
          }, function () {});
        } else if (type === "ovela.tts.stop") {
          if (nativeTtsAvailable) quiet(invoke("tts_stop", {}));
        } else if (type === "ovela.tts.ping") {
          probeNativeTts().then(function (available) {
            if (available) pong(ev);
          }, function () {});
        }
      } catch (e) {}
    };

    window.addEventListener("message", onMessage);
  } catch (e) {}
})();

(function () {
  "use strict";
  try {
    if (window.__OV_SCOPE_GUARD__) return;
    window.__OV_SCOPE_GUARD__ = true;

    var KEEP_PARAMS = ["auth", "next", "redirect", "share", "ovela_sso", "signin", "login", "ticket"];
    var LAUNCHER_ENTRY_PATHS = ["", "/", "/index.html", "/index.htm", "/home"];
    var EXEMPT_PANEL_PATH = "/app/browser";
    var BOUNCE_KEY = "ovela.scope.bounce";
    var BOUNCE_WINDOW_MS = 15000;
    var MAX_BOUNCES = 3;
    var MAX_FALLBACK_BOUNCES = 2;
    var URLCtor = window.URL;

    var isLauncherEntry = function (path) {
      return LAUNCHER_ENTRY_PATHS.indexOf(path) !== -1;
    };

    var parse = function (text) {
      try {
        return new URLCtor(text);
      } catch (e) {
        return null;
      }
    };

    var scopeTarget = function (start, here, referrer) {
      try {
        var s = parse(start);
        var h = parse(here);
        if (!s || !h) return "";
        if (h.origin !== s.origin) return "";
        var m = /^\/app\/([^\/]+)/.exec(s.pathname);
        if (!m) return "";
        var own = "/app/" + m[1];
        if (own === EXEMPT_PANEL_PATH) return "";
        if (h.pathname === own || h.pathname.indexOf(own + "/") === 0) return "";
        for (var i = 0; i < KEEP_PARAMS.length; i++) {
          if (h.searchParams.has(KEEP_PARAMS[i])) return "";
        }
        if (isLauncherEntry(h.pathname)) return s.href;
        if (typeof referrer === "string" && referrer !== "") {
          var r = parse(referrer);
          if (r && r.origin === s.origin && isLauncherEntry(r.pathname)) return s.href;
        }
        return "";
      } catch (e) {
        return "";
      }
    };
    window.__ovScopeTarget = scopeTarget;

    if (window.top !== window) return;
    var start = window.__OV_PANEL_URL;
    if (typeof start !== "string" || start === "") return;
    var here = String(window.location.href);
    var referrer = "";
    try {
      referrer = String(document.referrer || "");
    } catch (e) {
      referrer = "";
    }
    var target = scopeTarget(start, here, referrer);
    if (target === "") return;

    var counted = false;
    try {
      var storage = window.sessionStorage;
      var now = Date.now();
      var n = 0;
      var stored = storage.getItem(BOUNCE_KEY);
      if (typeof stored === "string" && stored !== "") {
        var record = JSON.parse(stored);
        if (record && typeof record === "object" && typeof record.t === "number" &&
            now - record.t < BOUNCE_WINDOW_MS && typeof record.n === "number") {
          n = record.n | 0;
        }
      }
      if (n >= MAX_BOUNCES) return;
      storage.setItem(BOUNCE_KEY, JSON.stringify({ n: n + 1, t: now }));
      counted = true;
    } catch (e) {
      counted = false;
    }

    if (counted) {
      window.location.replace(target);
      return;
    }

    // Session storage cannot be used: the count travels in the address instead.
    var m = /[?&]ovb=(\d*)/.exec(here);
    var seen = m && m[1] !== "" ? parseInt(m[1], 10) : 0;
    if (seen >= MAX_FALLBACK_BOUNCES) return;
    var next = new URLCtor(target);
    next.searchParams.set("ovb", String(seen + 1));
    window.location.replace(next.href);
  } catch (e) {}
})();
