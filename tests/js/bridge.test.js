"use strict";
// The page bridge script against a fake window: each "document" is a fresh vm context with its
// own window globals; a window's session storage may be shared by several documents.
const { test, describe } = require("node:test");
const assert = require("node:assert/strict");
const vm = require("node:vm");
const { execFileSync } = require("node:child_process");

const TOOL = process.env.OVELA_PRINT_BRIDGE_SCRIPT;
if (!TOOL) throw new Error("OVELA_PRINT_BRIDGE_SCRIPT must name the print_bridge_script helper");

function scriptFor(domain, env) {
  const args = domain === undefined ? [] : [domain];
  return execFileSync(TOOL, args, { encoding: "utf8", env: { ...process.env, ...env } });
}

// Objects made inside the page have the page's prototypes; compare them as data.
const plain = (value) => JSON.parse(JSON.stringify(value));

const SCRIPT = scriptFor("ovela.io");
const ORIGIN = "https://lexmora.ovela.io";
const START = ORIGIN + "/app/lexmora?standalone=1&sv=1.1.0.13";
const T0 = 1700000000000;

function memoryStorage(items = {}) {
  const map = new Map(Object.entries(items));
  return {
    map,
    getItem: (k) => (map.has(k) ? map.get(k) : null),
    setItem: (k, v) => map.set(k, String(v)),
  };
}

const throwingStorage = {
  getItem() {
    throw new Error("SecurityError");
  },
  setItem() {
    throw new Error("SecurityError");
  },
};

// shell: function (name, args) giving what __OVELA_SHELL__.invoke returns; null: no command object.
function makePage(opts = {}) {
  const {
    href = ORIGIN + "/app/lexmora",
    referrer = "",
    subframe = false,
    storage = memoryStorage(),
    storageGetterThrows = false,
    now = T0,
    shell = () => Promise.resolve(true),
    replaceThrows = false,
  } = opts;
  // An explicit undefined leaves the global unset.
  const panelUrl = "panelUrl" in opts ? opts.panelUrl : START;
  const page = { replaced: [], listeners: [], calls: [], posted: [], clock: { now } };
  const sandbox = {
    URL,
    location: {
      href,
      origin: new URL(href).origin,
      replace(address) {
        if (replaceThrows) throw new Error("navigation refused");
        page.replaced.push(address);
      },
    },
    document: { referrer },
    addEventListener(type, fn) {
      page.listeners.push({ type, fn });
    },
    postMessage(msg, targetOrigin) {
      page.posted.push({ to: "self", msg: plain(msg), targetOrigin });
    },
    __clock: page.clock,
  };
  if (panelUrl !== undefined) sandbox.__OV_PANEL_URL = panelUrl;
  if (shell !== null) {
    sandbox.__OVELA_SHELL__ = {
      invoke(name, args) {
        page.calls.push({ name, args: plain(args) });
        return shell(name, args);
      },
    };
  }
  if (storageGetterThrows) {
    Object.defineProperty(sandbox, "sessionStorage", {
      get() {
        throw new Error("SecurityError");
      },
    });
  } else {
    sandbox.sessionStorage = storage;
  }
  sandbox.window = sandbox;
  sandbox.self = sandbox;
  sandbox.top = subframe ? { postMessage() {} } : sandbox;
  sandbox.parent = sandbox.top;
  vm.createContext(sandbox);
  vm.runInContext("Date.now = function () { return __clock.now; };", sandbox);
  page.window = sandbox;
  page.run = (script = SCRIPT) => vm.runInContext(script, sandbox);
  page.message = (data, origin = ORIGIN, source) => {
    const ev = { data, origin, source };
    for (const l of page.listeners) if (l.type === "message") l.fn(ev);
  };
  return page;
}

const settle = () => new Promise((resolve) => setImmediate(resolve));

function fakeSource() {
  const source = { posted: [] };
  source.postMessage = (msg, targetOrigin) => source.posted.push({ msg: plain(msg), targetOrigin });
  return source;
}

describe("scopeTarget", () => {
  // [start, here, referrer, expected]
  const cases = [
    [START, ORIGIN + "/", "", START],
    [START, ORIGIN, "", START],
    [START, ORIGIN + "/index.html", "", START],
    [START, ORIGIN + "/index.htm", "", START],
    [START, ORIGIN + "/home", "", START],
    [START, ORIGIN + "/?foo=1#x", "", START],
    [START, ORIGIN + "/Home", "", ""],
    [START, ORIGIN + "/home/", "", ""],
    [START, ORIGIN + "/?auth=a&next=b", "", ""],
    [START, ORIGIN + "/?ticket=", "", ""],
    [START, ORIGIN + "/?ticket", "", ""],
    [START, ORIGIN + "/?x=1&ovela_sso=1", "", ""],
    [START, ORIGIN + "/#ticket=1", "", START],
    [START, ORIGIN + "/app/lexmora", "", ""],
    [START, ORIGIN + "/app/lexmora/", "", ""],
    [START, ORIGIN + "/app/lexmora/play/7", ORIGIN + "/", ""],
    [START, ORIGIN + "/app/lexmoraX", "", ""],
    [START, ORIGIN + "/app/lexmoraX", ORIGIN + "/", START],
    [START, ORIGIN + "/app/other", ORIGIN + "/home", START],
    [START, ORIGIN + "/app/other", ORIGIN + "/app/third", ""],
    [START, ORIGIN + "/app/other", "https://elsewhere.example/", ""],
    [START, ORIGIN + "/app/other", ORIGIN + ":8443/", ""],
    [START, ORIGIN + "/app/other", "/home", ""],
    [START, ORIGIN + "/app/other?next=1", ORIGIN + "/home", ""],
    [START, "https://elsewhere.example/", "", ""],
    [START, ORIGIN + ":8443/", "", ""],
    [START, "http://lexmora.ovela.io/", "", ""],
    [START, "https://sub.lexmora.ovela.io/", "", ""],
    [START, "not an address", "", ""],
    [ORIGIN + "/app/browser", ORIGIN + "/", "", ""],
    [ORIGIN + "/app/browser/tab?x=1", ORIGIN + "/", "", ""],
    [ORIGIN + "/app/browserx", ORIGIN + "/", "", ORIGIN + "/app/browserx"],
    [ORIGIN + "/panel/lexmora", ORIGIN + "/", "", ""],
    [ORIGIN + "/app/", ORIGIN + "/", "", ""],
    [ORIGIN + "/app//x", ORIGIN + "/", "", ""],
    ["not an address", ORIGIN + "/", "", ""],
    ["", ORIGIN + "/", "", ""],
    // The answer is the start as the URL parser writes it.
    ["HTTPS://LEXMORA.ovela.io:443/app/lexmora/deep?q=a b", ORIGIN + "/", "",
      ORIGIN + "/app/lexmora/deep?q=a%20b"],
    [ORIGIN + "/app/lexmora/deep", ORIGIN + "/app/lexmora/other", "", ""],
  ];
  // Called from the page of a sub-frame, so the guard itself never acts while we ask.
  const page = makePage({ subframe: true });
  page.run();
  for (const [start, here, referrer, expected] of cases) {
    test(`${start} | ${here} | ${referrer || "-"}`, () => {
      assert.equal(page.window.__ovScopeTarget(start, here, referrer), expected);
    });
  }
  test("answers '' for values that are not texts, and changes nothing", () => {
    assert.equal(page.window.__ovScopeTarget(undefined, null, {}), "");
    assert.equal(page.window.__ovScopeTarget(START, ORIGIN + "/", null), START);
    assert.deepEqual(page.replaced, []);
  });
});

describe("scope guard", () => {
  test("a top frame on the launcher entry goes back to its start, without history", () => {
    const storage = memoryStorage();
    const page = makePage({ href: ORIGIN + "/", storage });
    page.run();
    assert.deepEqual(page.replaced, [START]);
    assert.equal(storage.map.get("ovela.scope.bounce"), `{"n":1,"t":${T0}}`);
    assert.equal(page.window.__OV_SCOPE_GUARD__, true);
  });

  const stays = [
    ["a sub-frame on the launcher entry", { href: ORIGIN + "/", subframe: true }],
    ["no start address", { href: ORIGIN + "/", panelUrl: undefined }],
    ["an empty start address", { href: ORIGIN + "/", panelUrl: "" }],
    ["a start address that is not a text", { href: ORIGIN + "/", panelUrl: 42 }],
    ["a page inside its own panel", { href: ORIGIN + "/app/lexmora/x" }],
  ];
  for (const [name, opts] of stays) {
    test(`${name}: left alone`, () => {
      const storage = memoryStorage();
      const page = makePage({ ...opts, storage });
      page.run();
      assert.deepEqual(page.replaced, []);
      assert.equal(storage.map.size, 0);
    });
  }

  test("running twice in one document makes one return", () => {
    const page = makePage({ href: ORIGIN + "/" });
    page.run();
    page.run();
    assert.deepEqual(page.replaced, [START]);
  });

  test("at most 3 returns within 15000 ms; counting restarts 15000 ms after the last", () => {
    const storage = memoryStorage();
    const visit = (now) => {
      const page = makePage({ href: ORIGIN + "/home", storage, now });
      page.run();
      return page.replaced.length;
    };
    assert.equal(visit(T0), 1);
    assert.equal(visit(T0 + 1000), 1);
    assert.equal(visit(T0 + 2000), 1);
    assert.equal(storage.map.get("ovela.scope.bounce"), `{"n":3,"t":${T0 + 2000}}`);
    assert.equal(visit(T0 + 3000), 0);
    assert.equal(visit(T0 + 2000 + 14999), 0);
    // A blocked return leaves the record as it was.
    assert.equal(storage.map.get("ovela.scope.bounce"), `{"n":3,"t":${T0 + 2000}}`);
    assert.equal(visit(T0 + 2000 + 15000), 1);
    assert.equal(storage.map.get("ovela.scope.bounce"), `{"n":1,"t":${T0 + 17000}}`);
  });

  // [stored text, returns, record written]
  const records = [
    [`{"n":2.9,"t":${T0}}`, 1, `{"n":3,"t":${T0}}`],
    [`{"n":3,"t":${T0 - 14999}}`, 0, `{"n":3,"t":${T0 - 14999}}`],
    [`{"n":3,"t":${T0 - 15000}}`, 1, `{"n":1,"t":${T0}}`],
    [`{"n":"2","t":${T0}}`, 1, `{"n":1,"t":${T0}}`],
    [`{"t":${T0}}`, 1, `{"n":1,"t":${T0}}`],
    [`{"n":9,"t":"${T0}"}`, 1, `{"n":1,"t":${T0}}`],
    ["null", 1, `{"n":1,"t":${T0}}`],
    ["7", 1, `{"n":1,"t":${T0}}`],
    ["", 1, `{"n":1,"t":${T0}}`],
  ];
  for (const [stored, returns, written] of records) {
    test(`stored counter ${JSON.stringify(stored)}`, () => {
      const storage = memoryStorage({ "ovela.scope.bounce": stored });
      const page = makePage({ href: ORIGIN + "/", storage });
      page.run();
      assert.deepEqual(page.replaced, returns ? [START] : []);
      assert.equal(storage.map.get("ovela.scope.bounce"), written);
    });
  }

  test("a stored counter that is not JSON takes the address fallback", () => {
    const storage = memoryStorage({ "ovela.scope.bounce": "{n:1" });
    const page = makePage({ href: ORIGIN + "/", storage });
    page.run();
    assert.deepEqual(page.replaced, [START + "&ovb=1"]);
  });

  // [here, returned to or null]
  const fallback = [
    [ORIGIN + "/", START + "&ovb=1"],
    [ORIGIN + "/?ovb=1", START + "&ovb=2"],
    [ORIGIN + "/?ovb=2", null],
    [ORIGIN + "/?a=1&ovb=1", START + "&ovb=2"],
    [ORIGIN + "/?ovb=17", null],
    [ORIGIN + "/#frag&ovb=2", null],
    [ORIGIN + "/?xovb=5", START + "&ovb=1"],
    [ORIGIN + "/?ovb=", START + "&ovb=1"],
  ];
  const failing = [
    ["session storage that throws on every use", { storage: throwingStorage }],
    ["a session storage that cannot be reached", { storageGetterThrows: true }],
  ];
  for (const [kind, opts] of failing) {
    for (const [here, expected] of fallback) {
      test(`${kind}, from ${here}`, () => {
        const page = makePage({ ...opts, href: here });
        page.run();
        assert.deepEqual(page.replaced, expected ? [expected] : []);
      });
    }
  }

  test("a refused write takes the fallback, and a present ovb in the start is replaced", () => {
    const storage = memoryStorage();
    storage.setItem = () => {
      throw new Error("QuotaExceededError");
    };
    const page = makePage({ href: ORIGIN + "/", storage, panelUrl: ORIGIN + "/app/lexmora?ovb=9&a=1" });
    page.run();
    assert.deepEqual(page.replaced, [ORIGIN + "/app/lexmora?ovb=1&a=1"]);
  });

  test("a refused navigation stays inside the script", () => {
    for (const opts of [{}, { storage: throwingStorage }]) {
      const page = makePage({ ...opts, href: ORIGIN + "/", replaceThrows: true });
      assert.doesNotThrow(() => page.run());
    }
  });
});

describe("speech bridge", () => {
  test("installs once per document and marks the page", () => {
    const page = makePage();
    page.run();
    page.run();
    assert.equal(page.listeners.filter((l) => l.type === "message").length, 1);
    assert.equal(page.window.__OVELA_DESKTOP__, true);
    assert.equal(page.window.__OVELA_DESKTOP_BRIDGE_INSTALLED__, true);
  });

  const long = "a".repeat(500);
  const emoji = "\u{1F600}".repeat(200);
  // [message fields, tts_speak arguments or null]
  const speaks = [
    [{ text: "  salaam  " }, { text: "salaam", lang: "fa-IR", rate: 1 }],
    [{ text: " \n\t  " }, null],
    [{ text: "" }, null],
    [{ text: 5 }, null],
    [{}, null],
    [{ text: " ".repeat(400) + "word" }, null],
    [{ text: long }, { text: "a".repeat(400), lang: "fa-IR", rate: 1 }],
    [{ text: emoji }, { text: emoji, lang: "fa-IR", rate: 1 }],
    // A cut through a surrogate pair drops the lone half.
    [{ text: "x" + emoji }, { text: "x" + "\u{1F600}".repeat(199), lang: "fa-IR", rate: 1 }],
    [{ text: "hi", lang: "" }, { text: "hi", lang: "", rate: 1 }],
    [{ text: "hi", lang: "en-US" }, { text: "hi", lang: "en-US", rate: 1 }],
    [{ text: "hi", lang: 7 }, { text: "hi", lang: "fa-IR", rate: 1 }],
    [{ text: "hi", rate: 0 }, { text: "hi", lang: "fa-IR", rate: 1 }],
    [{ text: "hi", rate: -1 }, { text: "hi", lang: "fa-IR", rate: 1 }],
    [{ text: "hi", rate: 2.5 }, { text: "hi", lang: "fa-IR", rate: 1 }],
    [{ text: "hi", rate: "x" }, { text: "hi", lang: "fa-IR", rate: 1 }],
    [{ text: "hi", rate: NaN }, { text: "hi", lang: "fa-IR", rate: 1 }],
    [{ text: "hi", rate: 2 }, { text: "hi", lang: "fa-IR", rate: 2 }],
    [{ text: "hi", rate: 0.25 }, { text: "hi", lang: "fa-IR", rate: 0.25 }],
  ];
  for (const [fields, expected] of speaks) {
    test(`speak ${JSON.stringify(fields).slice(0, 60)}`, async () => {
      const page = makePage();
      page.run();
      page.message({ type: "ovela.tts.speak", ...fields });
      await settle();
      const spoken = page.calls.filter((c) => c.name === "tts_speak").map((c) => c.args);
      assert.deepEqual(spoken, expected ? [expected] : []);
      // Blank text ends the handling before any probe.
      assert.equal(page.calls.some((c) => c.name === "tts_available"), expected !== null);
    });
  }

  test("speak while native speech is not offered calls nothing more", async () => {
    const page = makePage({ shell: () => Promise.resolve(false) });
    page.run();
    page.message({ type: "ovela.tts.speak", text: "hi" });
    page.message({ type: "ovela.tts.speak", text: "again" });
    await settle();
    assert.deepEqual(page.calls, [{ name: "tts_available", args: {} }]);
  });

  // [origin, trusted]
  const origins = [
    [ORIGIN, true],
    ["https://ovela.io", true],
    ["https://a.b.ovela.io:8443", true],
    ["http://localhost:3000", true],
    ["http://127.0.0.1", true],
    ["https://ovela.io.evil.example", false],
    ["https://evilovela.io", false],
    ["https://127.0.0.2", false],
    ["null", false],
    ["", false],
    ["lexmora.ovela.io", false],
  ];
  for (const [origin, trusted] of origins) {
    test(`ping from ${JSON.stringify(origin)}: ${trusted ? "answered" : "ignored"}`, async () => {
      const page = makePage();
      page.run();
      const source = fakeSource();
      page.message({ type: "ovela.tts.ping" }, origin, source);
      await settle();
      assert.deepEqual(source.posted, trusted ? [{ msg: { type: "ovela.tts.pong" }, targetOrigin: origin }] : []);
      assert.equal(page.calls.length, trusted ? 1 : 0);
    });
  }

  test("a ping from the page's own opaque origin gets its pong with target origin *", async () => {
    const page = makePage({ href: "about:blank" });
    page.run();
    page.message({ type: "ovela.tts.ping" }, "null");
    await settle();
    assert.deepEqual(page.posted, [{ to: "self", msg: { type: "ovela.tts.pong" }, targetOrigin: "*" }]);
  });

  test("a ping without a source is answered to the bridge's own window", async () => {
    const page = makePage();
    page.run();
    page.message({ type: "ovela.tts.ping" });
    await settle();
    assert.deepEqual(page.posted, [{ to: "self", msg: { type: "ovela.tts.pong" }, targetOrigin: ORIGIN }]);
  });

  test("a second ping probes no second time", async () => {
    const page = makePage();
    page.run();
    const source = fakeSource();
    page.message({ type: "ovela.tts.ping" }, ORIGIN, source);
    await settle();
    page.message({ type: "ovela.tts.ping" }, ORIGIN, source);
    await settle();
    assert.equal(page.calls.filter((c) => c.name === "tts_available").length, 1);
    assert.equal(source.posted.length, 2);
  });

  test("a ping during the first probe counts as no native speech", async () => {
    let answer;
    const page = makePage({ shell: () => new Promise((resolve) => (answer = resolve)) });
    page.run();
    const first = fakeSource();
    const second = fakeSource();
    page.message({ type: "ovela.tts.ping" }, ORIGIN, first);
    page.message({ type: "ovela.tts.ping" }, ORIGIN, second);
    await settle();
    answer(true);
    await settle();
    assert.equal(first.posted.length, 1);
    assert.equal(second.posted.length, 0);
  });

  // [what invoke gives for tts_available]
  const noSpeech = [
    ["answers false", () => Promise.resolve(false)],
    ["answers null", () => Promise.resolve(null)],
    ["rejects", () => Promise.reject(new Error("no"))],
    ["throws", () => {
      throw new Error("boom");
    }],
    ["gives no promise", () => true],
    ["has a then that is not a function", () => ({ then: 1 })],
  ];
  for (const [name, shell] of noSpeech) {
    test(`no pong when the probe ${name}, and no second probe`, async () => {
      const page = makePage({ shell });
      page.run();
      const source = fakeSource();
      page.message({ type: "ovela.tts.ping" }, ORIGIN, source);
      await settle();
      page.message({ type: "ovela.tts.ping" }, ORIGIN, source);
      page.message({ type: "ovela.tts.stop" });
      await settle();
      assert.deepEqual(source.posted, []);
      assert.deepEqual(page.calls.map((c) => c.name), ["tts_available"]);
    });
  }

  test("no command object: nothing is answered and nothing breaks", async () => {
    const page = makePage({ shell: null });
    page.run();
    const source = fakeSource();
    page.message({ type: "ovela.tts.ping" }, ORIGIN, source);
    page.message({ type: "ovela.tts.speak", text: "hi" });
    await settle();
    assert.deepEqual(source.posted, []);
  });

  test("a source that refuses the pong is ignored", async () => {
    const page = makePage();
    page.run();
    const source = {
      postMessage() {
        throw new Error("detached");
      },
    };
    page.message({ type: "ovela.tts.ping" }, ORIGIN, source);
    await settle();
    assert.equal(page.calls.length, 1);
  });

  test("stop calls tts_stop only once a probe has answered true", async () => {
    let answer;
    const page = makePage({
      shell: (name) => (name === "tts_available" ? new Promise((r) => (answer = r)) : Promise.resolve(null)),
    });
    page.run();
    page.message({ type: "ovela.tts.stop" });
    page.message({ type: "ovela.tts.ping" });
    page.message({ type: "ovela.tts.stop" });
    await settle();
    assert.deepEqual(page.calls.map((c) => c.name), ["tts_available"]);
    answer(true);
    await settle();
    page.message({ type: "ovela.tts.stop" });
    await settle();
    assert.deepEqual(page.calls, [
      { name: "tts_available", args: {} },
      { name: "tts_stop", args: {} },
    ]);
  });

  const ignored = [
    ["no data", null],
    ["a text as data", "ovela.tts.ping"],
    ["a type that is not a text", { type: 1 }],
    ["another prefix", { type: "ovela.ttsping" }],
    ["another protocol", { type: "chat.ping" }],
    ["an unknown speech type", { type: "ovela.tts.pause" }],
  ];
  for (const [name, data] of ignored) {
    test(`${name}: ignored`, async () => {
      const page = makePage();
      page.run();
      const source = fakeSource();
      page.message(data, ORIGIN, source);
      await settle();
      assert.deepEqual(page.calls, []);
      assert.deepEqual(source.posted, []);
    });
  }

  test("unawaited answers that reject do not surface in the page", async () => {
    const seen = [];
    const onRejection = (reason) => seen.push(reason);
    process.on("unhandledRejection", onRejection);
    try {
      const page = makePage({
        shell: (name) => (name === "tts_available" ? Promise.resolve(true) : Promise.reject(new Error(name))),
      });
      page.run();
      page.message({ type: "ovela.tts.speak", text: "hi" });
      await settle();
      page.message({ type: "ovela.tts.stop" });
      await settle();
      await settle();
      assert.deepEqual(page.calls.map((c) => c.name), ["tts_available", "tts_speak", "tts_stop"]);
    } finally {
      process.off("unhandledRejection", onRejection);
    }
    assert.deepEqual(seen, []);
  });
});

describe("platform domain as the shell writes it in", () => {
  const trusts = (script, origin) => {
    const page = makePage({ href: "https://page.invalid/" });
    page.run(script);
    page.message({ type: "ovela.tts.speak", text: "hi" }, origin);
    return page.calls.length > 0;
  };

  test("another domain replaces the built-in one", () => {
    const script = scriptFor("example.test");
    assert.equal(trusts(script, "https://a.example.test"), true);
    assert.equal(trusts(script, "https://lexmora.ovela.io"), false);
  });

  test("the build's own domain is used when none is given", () => {
    const script = scriptFor(undefined, { OVELA_TEST_PLATFORM_DOMAIN: "own.test" });
    assert.equal(trusts(script, "https://x.own.test"), true);
    assert.equal(trusts(script, "https://x.ovela.io"), false);
  });

  test("a domain holding script text stays one string", () => {
    const hostile = 'x";globalThis.__pwned=1;"\\\u2028</script>';
    const page = makePage();
    assert.doesNotThrow(() => page.run(scriptFor(hostile)));
    assert.equal(page.window.__pwned, undefined);
    assert.equal(page.listeners.length, 1);
  });

  test("an empty domain trusts no host but the loopback names", () => {
    const script = scriptFor("");
    assert.equal(trusts(script, "https://anything.example"), false);
    assert.equal(trusts(script, "https://x."), false);
    assert.equal(trusts(script, "file:///"), false);
    assert.equal(trusts(script, "http://localhost"), true);
  });
});
