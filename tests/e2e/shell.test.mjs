// The window shell, driven through WebKitWebDriver: the main window and its
// embedded page, the command bridge, events, the asset protocol, dialogs and
// file access, downloads, the updater and the end of the process.
import { test, describe, beforeEach, afterEach } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { startProgram, waitFor, saveScreenshot } from "./harness.mjs";

const tinyPng = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==",
  "base64",
);
const appDataName = "rud.evuzaredorover.edurudo";

// A page of another origin, on loopback.
async function startForeignSite() {
  const server = http.createServer((req, res) => {
    res.writeHead(200, { "Content-Type": "text/html" });
    res.end("<!doctype html><title>elsewhere</title><p>another origin</p>");
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() };
}

// Whether the page can show the file at `filePath` through the asset protocol.
async function showsImage(program, filePath) {
  const result = await program.inPage(
    (p) =>
      new Promise((resolve) => {
        const img = new Image();
        img.onload = () => resolve(img.naturalWidth > 0);
        img.onerror = () => resolve(false);
        img.src = window.__HALVERN__.convertFileSrc(p);
      }),
    filePath,
  );
  return result.value;
}

describe("the main window", () => {
  let program;
  beforeEach(async () => { program = await startProgram(); });
  afterEach(async () => { await program?.stop(); program = undefined; });

  test("opens on the embedded page of the program's own origin, with the bridge", async () => {
    const { driver } = program;
    assert.match(await driver.getCurrentUrl(), /^halvern:\/\/localhost\//);
    const rect = await driver.manage().window().getRect();
    assert.equal(rect.width, 1400);
    assert.equal(rect.height, 900);
    const version = await program.inPage(() => window.__HALVERN__.app.getVersion());
    assert.equal(version.ok, true);
    assert.match(version.value, /^\d+\.\d+\.\d+/);
    const shot = await saveScreenshot(program, "main-window.png");
    assert.ok(fs.statSync(shot).size > 1000);
  });

  test("answers a route that is no file with the page itself", async () => {
    const { driver } = program;
    await driver.get("halvern://localhost/training");
    assert.equal(await driver.executeScript("return typeof window.__HALVERN__"), "object");
    assert.equal(await driver.executeScript("return !!document.getElementById('root')"), true);
    assert.match(program.stderr(), /Asset `\/training` not found; fallback to \/training\.html/);
  });

  test("keeps the window at least 1200 by 700", async () => {
    await program.driver.manage().window().setRect({ width: 800, height: 500 });
    const rect = await program.driver.manage().window().getRect();
    assert.ok(rect.width >= 1200 && rect.height >= 700, JSON.stringify(rect));
  });

  test("a command's result and error text reach the right callbacks", async () => {
    const info = await program.inPage(() => window.__HALVERN__.invoke("test_database_info", {}));
    assert.equal(info.ok, true);
    assert.match(info.value, /^Database Info:\nTables: \d+\nUsers: 3\n/);
    const cases = [
      { name: "no_such_command_ü", args: {}, value: "command no_such_command_ü not found" },
      {
        name: "get_teams",
        args: { token: 5 },
        value: "invalid args `token` for command `get_teams`: invalid type: integer `5`, expected a string",
      },
      {
        name: "get_teams",
        args: { token: "quote \" and \u2028 line" },
        value: /^Unauthorized: |not implemented yet$/,
      },
    ];
    for (const c of cases) {
      const answer = await program.inPage((n, a) => window.__HALVERN__.invoke(n, a), c.name, c.args);
      assert.equal(answer.ok, false, c.name);
      assert.equal(typeof answer.value, "string");
      if (c.value instanceof RegExp) assert.match(answer.value, c.value);
      else assert.equal(answer.value, c.value);
    }
  });

  // JSON.stringify keeps a lone surrogate as an escape the back end refuses;
  // the bridge sends U+FFFD in its place, so the call is read and answered.
  // The text is built in the page from its UTF-16 code units (the driver's
  // own JSON would not carry a lone half), and comes back in the reader's
  // words for a string where a number belongs.
  test("a call whose argument holds a lone surrogate is answered, U+FFFD where the half stood", async () => {
    const cases = [
      { name: "a half alone", units: [0x61, 0xd800, 0x62], read: "a\ufffdb" },
      { name: "a reversed pair", units: [0xde00, 0xd83d], read: "\ufffd\ufffd" },
      { name: "a hundred halves", units: Array(100).fill(0xd83d), read: "\ufffd".repeat(100) },
      { name: "an emoji cut after a whole one", units: [0xd83d, 0xde00, 0xd83d], read: "\u{1f600}\ufffd" },
      { name: "an escaped backslash before u-d-8-0-0", units: [0x5c, 0x75, 0x64, 0x38, 0x30, 0x30], read: "\\\\ud800" },
    ];
    for (const c of cases) {
      const answer = await program.inPage(
        (units) => window.__HALVERN__.invoke("get_recent_activities", { token: "t", limit: String.fromCharCode(...units) }),
        c.units,
      );
      assert.deepEqual(answer, {
        ok: false,
        value: `invalid args \`limit\` for command \`get_recent_activities\`: invalid type: string "${c.read}", expected i32`,
      }, c.name);
    }
    assert.doesNotMatch(program.stderr(), /Refused a command call/);

    // A message of the page's own that is no JSON is refused as malformed,
    // not taken for a call from another origin's page.
    await program.inPage(() => {
      window.webkit.messageHandlers.halvern.postMessage('{"nonce":"n","name":"\\ud800"}');
    });
    await waitFor(() => /Refused a command call: malformed message \(/.test(program.stderr()), 10000, "the refusal's log line");
    assert.match(program.stderr(), /Refused a command call: malformed message \(unexpected end of hex escape at line 1 column \d+\)/);
    assert.doesNotMatch(program.stderr(), /not the program's own page/);
  });

  // A call whose arguments nest deeper than the back end's reader goes is
  // answered with the reader's reason, as any failed call, and the bridge
  // goes on answering.
  test("a call nested past the reader's limit is answered with the reason, and the next call works", async () => {
    for (const depth of [129, 1000]) {
      const answer = await program.inPage(
        (levels) => {
          let nested = [];
          for (let i = 1; i < levels; i++) nested = [nested];
          return Promise.race([
            window.__HALVERN__.invoke("test_database_info", { nested }).then(() => "succeeded", (error) => ({ error })),
            new Promise((resolve) => setTimeout(() => resolve("no answer within a second"), 1000)),
          ]);
        },
        depth,
      );
      assert.equal(answer.ok, true, String(depth));
      assert.equal(typeof answer.value, "object", `${depth} levels: ${JSON.stringify(answer.value)}`);
      assert.match(answer.value.error, /^The call could not be read: recursion limit exceeded at line 1 column \d+$/, String(depth));
      const next = await program.inPage(() => window.__HALVERN__.invoke("test_database_info", {}));
      assert.equal(next.ok, true, `after ${depth} levels`);
      assert.match(next.value, /^Database Info:/);
    }
    assert.match(program.stderr(), /Refused a command call: malformed message \(recursion limit exceeded/);
  });

  test("an asynchronous command answers from another thread through the main loop", async () => {
    const answer = await program.inPage(() => window.__HALVERN__.invoke("supervisor_link_status", {}));
    assert.equal(typeof answer.ok, "boolean");
    if (!answer.ok) assert.equal(typeof answer.value, "string");
  });

  test("a page of another origin cannot call commands", async () => {
    const site = await startForeignSite();
    try {
      await program.driver.get(site.url);
      // On a loaded machine the driver may answer before the other document is the current one.
      const origin = new URL(site.url).origin;
      await waitFor(
        async () => (await program.driver.executeScript("return location.origin + ' ' + document.readyState")) === `${origin} complete`,
        15000,
        "the other origin's page",
      );
      assert.equal(await program.driver.executeScript("return typeof window.__HALVERN__"), "undefined");
      // Posting straight to the channel, as a hostile page would, gets no answer.
      const answer = await program.inPage(
        () =>
          new Promise((resolve) => {
            window.__HALVERN_IPC__ = { settle: (...a) => resolve({ answered: a }) };
            window.webkit.messageHandlers.halvern.postMessage(
              JSON.stringify({ nonce: "guess", page: "p", id: 1, kind: "invoke", name: "test_database_info", args: {} }),
            );
            setTimeout(() => resolve("no answer"), 1000);
          }),
      );
      assert.deepEqual(answer, { ok: true, value: "no answer" });
      assert.match(program.stderr(), new RegExp(`Refused a command call from ${site.url}`));
      // Back on the program's own page, calls work again.
      await program.driver.get("halvern://localhost/");
      const again = await program.inPage(() => window.__HALVERN__.invoke("test_database_info", {}));
      assert.equal(again.ok, true);
    } finally {
      site.close();
    }
  });

  test("its policy keeps the page from loading from other origins", async () => {
    const site = await startForeignSite();
    try {
      const answer = await program.inPage((url) => fetch(url).then((r) => r.status), site.url);
      assert.equal(answer.ok, false);
    } finally {
      site.close();
    }
  });

  // The map follows the handler's position: the program's own page is let
  // ask for it. No location service runs here, so the answer is "unavailable",
  // where a refused request would say "denied".
  test("lets its own page ask for the position", async () => {
    const answer = await program.inPage(
      () =>
        new Promise((resolve) =>
          navigator.geolocation.getCurrentPosition(
            () => resolve("fix"),
            (error) => resolve(error.code === error.PERMISSION_DENIED ? "denied" : "allowed"),
            { timeout: 5000 },
          ),
        ),
    );
    assert.deepEqual(answer, { ok: true, value: "allowed" });
  });

  test("links the user follows never take the window away from the page", async () => {
    const { driver } = program;
    for (const href of ["https://example.invalid/portal", "ftp://files.example.invalid/x"]) {
      await driver.executeScript(
        `const a = document.createElement("a"); a.id = "outbound"; a.href = arguments[0]; a.textContent = "go";
         a.style = "position:fixed;top:10px;left:10px;z-index:99999;font-size:40px;background:#fff";
         document.body.appendChild(a);`,
        href,
      );
      await driver.findElement({ id: "outbound" }).click();
      await new Promise((r) => setTimeout(r, 300));
      assert.match(await driver.getCurrentUrl(), /^halvern:\/\/localhost\//, href);
      await driver.executeScript("document.getElementById('outbound').remove()");
    }
    assert.match(program.stderr(), /Refused to open ftp:\/\/files\.example\.invalid\/x outside the program/);
    assert.doesNotMatch(program.stderr(), /Refused to open https:/);
  });

  test("moving or resizing the window sends resource-resync to the page", async () => {
    await program.inPage(async () => {
      window.resyncs = [];
      window.flatPayloads = [];
      await window.__HALVERN__.event.listen("resource-resync", (e) => window.resyncs.push(e));
      await window.__HALVERN__.listen("resource-resync", (payload) => window.flatPayloads.push(payload));
    });
    const count = async () => (await program.driver.executeScript("return window.resyncs.length"));
    await program.driver.manage().window().setRect({ x: 40, y: 30 });
    await waitFor(async () => (await count()) >= 1, 5000, "resource-resync after a move");
    const before = await count();
    await program.driver.manage().window().setRect({ width: 1300, height: 800 });
    await waitFor(async () => (await count()) > before, 5000, "resource-resync after a resize");
    const event = await program.driver.executeScript("return window.resyncs[0]");
    assert.equal(event.event, "resource-resync");
    assert.equal(event.payload, null);
    assert.deepEqual(await program.driver.executeScript("return window.flatPayloads.slice(0, 1)"), [null]);
  });

  test("draws the page's symbols from a colour emoji font", async () => {
    // The theme toggle's moon and sun: without a font that has them the engine
    // draws an empty box, in the text's own colour.
    const coloured = await program.inPage(() => {
      const canvas = document.createElement("canvas");
      canvas.width = canvas.height = 64;
      const g = canvas.getContext("2d", { willReadFrequently: true });
      g.font = "48px sans-serif";
      g.fillStyle = "#000";
      return ["\u{1F319}", "\u2600\uFE0F"].map((symbol) => {
        g.clearRect(0, 0, 64, 64);
        g.fillText(symbol, 4, 52);
        const px = g.getImageData(0, 0, 64, 64).data;
        for (let i = 0; i < px.length; i += 4) {
          if (px[i + 3] > 0 && (px[i] !== px[i + 1] || px[i + 1] !== px[i + 2])) return true;
        }
        return false;
      });
    });
    assert.deepEqual(coloured, { ok: true, value: [true, true] });
  });

  test("closing the window ends the process with status 0", async () => {
    await program.driver.close();
    const status = await waitFor(() => program.exitStatus(), 10000, "the program to end");
    assert.equal(status, "0");
  });
});

describe("local files", () => {
  let program;
  beforeEach(async () => { program = await startProgram(); });
  afterEach(async () => { await program?.stop(); program = undefined; });

  test("the asset protocol shows allowed files and refuses every other path", async () => {
    const picked = path.join(program.dir, "pictures", "dog.png");
    fs.mkdirSync(path.dirname(picked), { recursive: true });
    fs.writeFileSync(picked, tinyPng);
    const notPicked = path.join(program.dir, "pictures", "other.png");
    fs.writeFileSync(notPicked, tinyPng);
    const appData = path.join(program.home, ".local", "share", appDataName);
    fs.mkdirSync(path.join(appData, "team_photos"), { recursive: true });
    fs.writeFileSync(path.join(appData, "team_photos", "rex.png"), tinyPng);
    fs.writeFileSync(path.join(appData, "team_photos", "rex ? #1 ü.png"), tinyPng);
    fs.symlinkSync("/etc/passwd", path.join(appData, "team_photos", "link.png"));
    fs.mkdirSync(path.join(program.home, ".halvern", "halvern_files", "reports"), { recursive: true });
    fs.writeFileSync(path.join(program.home, ".halvern", "halvern_files", "reports", "scene.png"), tinyPng);

    program.answerDialogs(picked);
    const chosen = await program.inPage(() => window.__HALVERN__.dialog.open({ filters: [{ name: "Images", extensions: ["png"] }] }));
    assert.deepEqual(chosen, { ok: true, value: picked });

    const cases = [
      [picked, true],
      [path.join(program.dir, "pictures", "..", "pictures", "dog.png"), true],
      [path.join(appData, "team_photos", "rex.png"), true],
      [path.join(appData, "team_photos", "rex ? #1 ü.png"), true],
      [path.join(program.home, ".halvern", "halvern_files", "reports", "scene.png"), true],
      [notPicked, false],
      ["/etc/passwd", false],
      [path.join(appData, "..", "..", "..", "..", "..", "..", "etc", "passwd"), false],
      [path.join(program.home, ".halvern", "halvern_files", "..", "..", "pictures", "other.png"), false],
      [path.join(appData, "team_photos", "link.png"), false],
      ["relative/dog.png", false],
    ];
    for (const [file, shown] of cases) {
      assert.equal(await showsImage(program, file), shown, file);
    }
    // Spelled by hand, with ".." escaped, it is refused all the same.
    const status = await program.inPage(
      (dir) => fetch("asset://localhost/" + dir + "/%2E%2E/%2E%2E/etc/passwd").then((r) => r.status, (e) => String(e)),
      encodeURIComponent(appData),
    );
    assert.notEqual(status.value, 200);
    assert.match(program.stderr(), /asset: refused/);
    // A file outside the folders is answered as one that does not exist.
    const answers = await program.inPage(
      async (files) =>
        Promise.all(files.map((f) => fetch(window.__HALVERN__.convertFileSrc(f)).then(async (r) => [r.status, await r.text()]))),
      ["/etc/passwd", "/etc/no-such-file-here"],
    );
    assert.deepEqual(answers.value, [[404, "not found"], [404, "not found"]]);
  });

  test("the asset protocol answers byte ranges, as media elements ask for them", async () => {
    const clip = path.join(program.home, ".halvern", "halvern_files", "activities", "clip.bin");
    fs.mkdirSync(path.dirname(clip), { recursive: true });
    fs.writeFileSync(clip, "0123456789abcdef");
    const fetchRange = (range) =>
      program.inPage(
        async (p, r) => {
          const response = await fetch(window.__HALVERN__.convertFileSrc(p), r ? { headers: { Range: r } } : {});
          return [response.status, response.headers.get("Content-Range"), await response.text()];
        },
        clip,
        range,
      );
    const cases = [
      [null, [200, null, "0123456789abcdef"]],
      ["bytes=2-5", [206, "bytes 2-5/16", "2345"]],
      ["bytes=10-", [206, "bytes 10-15/16", "abcdef"]],
      ["bytes=-3", [206, "bytes 13-15/16", "def"]],
    ];
    for (const [range, expected] of cases) {
      assert.deepEqual(await fetchRange(range), { ok: true, value: expected }, String(range));
    }
  });

  test("text files are read and written only where the user chose in a dialog, once", async () => {
    const target = path.join(program.dir, "export.json");
    const denied = await program.inPage((p) => window.__HALVERN__.fs.writeTextFile(p, "x"), target);
    assert.equal(denied.ok, false);
    assert.match(denied.value, /not allowed/);
    assert.equal(fs.existsSync(target), false);

    program.answerDialogs(target);
    const saved = await program.inPage(async (p) => {
      const chosen = await window.__HALVERN__.dialog.save({ defaultPath: "export.json" });
      await window.__HALVERN__.fs.writeTextFile(chosen, '{"format":"halvern-training-sites","name":"Ünïcode"}');
      return chosen;
    }, target);
    assert.deepEqual(saved, { ok: true, value: target });
    assert.equal(fs.readFileSync(target, "utf8"), '{"format":"halvern-training-sites","name":"Ünïcode"}');

    const again = await program.inPage((p) => window.__HALVERN__.fs.writeTextFile(p, "overwritten"), target);
    assert.equal(again.ok, false);
    assert.match(fs.readFileSync(target, "utf8"), /Ünïcode/);

    const readDenied = await program.inPage((p) => window.__HALVERN__.fs.readTextFile(p), "/etc/passwd");
    assert.equal(readDenied.ok, false);
    program.answerDialogs([target]);
    const read = await program.inPage(async () => {
      const chosen = await window.__HALVERN__.dialog.open({ multiple: true });
      return window.__HALVERN__.fs.readTextFile(chosen[0]);
    });
    assert.deepEqual(read, { ok: true, value: '{"format":"halvern-training-sites","name":"Ünïcode"}' });

    program.answerDialogs(null);
    const cancelled = await program.inPage(() => window.__HALVERN__.dialog.open({}));
    assert.deepEqual(cancelled, { ok: true, value: null });
  });

  test("a file the page builds is saved where the save dialog says", async () => {
    const target = path.join(program.dir, "case-report.pdf");
    program.answerDialogs(target);
    await program.inPage(() => {
      const blob = new Blob(["%PDF-1.4 test"], { type: "application/pdf" });
      const a = document.createElement("a");
      a.href = URL.createObjectURL(blob);
      a.download = "case-report.pdf";
      document.body.appendChild(a);
      a.click();
    });
    await waitFor(() => fs.existsSync(target) && fs.readFileSync(target, "utf8") === "%PDF-1.4 test", 10000, "the download");
  });
});

describe("relaunch", () => {
  test("starts the program again in the same process, on the same database", async () => {
    const program = await startProgram();
    const pid = program.pid();
    try {
      // On a loaded machine the relaunch can come before the script's answer,
      // which then never arrives: the second start below is what counts.
      await program.driver.executeScript("setTimeout(() => window.__HALVERN__.process.relaunch(), 100)").catch(() => {});
      const location = /📁 Database location: .*handler\.db/g;
      await waitFor(() => (program.stdout().match(location) ?? []).length === 2, 15000, "the second start");
      assert.equal(program.pid(), pid);
      assert.equal(program.exitStatus(), "");
      const [first, second] = program.stdout().match(location);
      assert.equal(second, first);
    } finally {
      // The driver lost the program with the exec: end it by its pid.
      try { process.kill(pid, "SIGTERM"); } catch {}
      await program.stop();
    }
  });
});

describe("updates", () => {
  test("with no update server configured the check says so", async () => {
    const program = await startProgram();
    try {
      const check = await program.inPage(() => window.__HALVERN__.updater.check());
      assert.equal(check.ok, false);
      assert.match(check.value, /not configured/);
      const install = await program.inPage(() => window.__HALVERN__.updater.install());
      assert.equal(install.ok, false);
    } finally {
      await program.stop();
    }
  });
});
