// The outside-service windows over the main window, driven through the real
// program: a stand-in service on loopback opens at the page's box (seen in a
// screenshot of the display), hides, shows, follows new bounds, cannot reach
// the program, and is signed in from a login kept in a real GNOME Keyring.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { By } from "selenium-webdriver";
import { startProgram, waitFor } from "./harness.mjs";
import { grabDisplay, findMarker, showsAt, showsNowhere, serviceGreen } from "./display.mjs";

// The stand-in Flock Safety: a green page with a log-in form, whose script
// reports what it can reach of the program.
function startService() {
  const reports = [];
  const signIns = [];
  const page = `<!doctype html><html><head><title>stand-in service</title></head>
<body style="margin:0;background:rgb(${serviceGreen.join(",")});height:100vh">
<form action="/signed-in" method="get" style="position:absolute;left:40%;top:40%">
  <input name="username"><input name="password" type="password"><button type="submit">Sign in</button>
</form>
<script>
(async () => {
  const r = {};
  r.bridge = typeof window.__HALVERN__;
  r.ipc = typeof window.__HALVERN_IPC__;
  r.handler = typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.halvern);
  r.userAgent = navigator.userAgent;
  try { await fetch("halvern://localhost/"); r.ownPages = "reached"; } catch (e) { r.ownPages = "refused"; }
  r.files = await new Promise((done) => {
    const img = new Image();
    img.onload = () => done("reached");
    img.onerror = () => done("refused");
    img.src = "asset://localhost/" + encodeURIComponent("/usr/share/pixmaps/debian-logo.png");
  });
  r.emailConstant = typeof EMAIL;
  await fetch("/report?" + new URLSearchParams(r));
})();
</script></body></html>`;
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://localhost");
    if (url.pathname === "/report") {
      reports.push(Object.fromEntries(url.searchParams));
      res.end("ok");
    } else if (url.pathname === "/signed-in") {
      signIns.push(Object.fromEntries(url.searchParams));
      res.writeHead(200, { "Content-Type": "text/html" });
      // Signed in: a search form whose field looks like the e-mail's, which the login must leave alone.
      res.end(`<!doctype html><body style="margin:0;background:rgb(${serviceGreen.join(",")});height:100vh">
<form action="/signed-in" method="get" style="position:absolute;left:40%;top:40%">
<input type="email" name="username" placeholder="search"><button type="submit">Search</button></form></body>`);
    } else if (url.pathname === "/u/login/identifier") {
      res.writeHead(200, { "Content-Type": "text/html" });
      res.end(page);
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () =>
      resolve({ origin: `http://127.0.0.1:${server.address().port}`, reports, signIns, close: () => server.close() }),
    ),
  );
}

describe("outside-service windows", () => {
  let program;
  let service;

  before(async () => {
    service = await startService();
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "halvern-e2e-"));
    fs.writeFileSync(path.join(dir, "environment"), `HALVERN_RESOURCE_ORIGIN_FLOCK=${service.origin}\n`);
    program = await startProgram(dir);
  });

  after(async () => {
    await program?.stop();
    service?.close();
  });

  test("a service window lies over the page's box, hides, shows, moves, and is cut off from the program", async () => {
    const { driver } = program;
    await waitFor(async () => (await driver.findElements(By.css('[data-testid="user-block"]'))).length > 0, 15000, "the dashboard");
    const token = await driver.executeScript("return localStorage.getItem('halvern_token')");
    const invoke = async (cmd, args) => {
      const answer = await program.inPage((c, a) => window.__HALVERN__.invoke(c, a), cmd, args);
      assert.equal(answer.ok, true, `${cmd}: ${answer.value}`);
      return answer.value;
    };

    // The login is kept in the run's keyring (tests/e2e/run.sh) before the window is built.
    const password = "it's a \\ \"secret\"";
    await waitFor(async () => {
      const saved = await program.inPage(
        (t, p) => window.__HALVERN__.invoke("save_resource_credentials", { token: t, resourceId: "flock", email: "k9@unit.org", password: p }),
        token, password,
      );
      return saved.ok;
    }, 60000, "the keyring to store the login");
    const status = await invoke("get_resource_credential_status", { token, resourceId: "flock" });
    assert.deepEqual(status, { has_credentials: true, email: "k9@unit.org" });

    await driver.executeScript(`const m = document.createElement("div");
      m.style.cssText = "position:fixed;left:0;top:0;width:24px;height:24px;background:rgb(255,0,255);z-index:2147483647";
      document.body.appendChild(m);`);
    const first = { x: 300, y: 200, width: 400, height: 250 };
    await invoke("open_resource_window", { token, resourceId: "flock", bounds: first });

    let origin;
    await waitFor(() => {
      const display = grabDisplay();
      origin = findMarker(display);
      return origin && showsAt(display, origin, first);
    }, 15000, "the service window at the page's box");
    grabDisplay("service-window-open.xwd");

    // It reaches none of the program: no bridge, none of its pages or files.
    const report = await waitFor(() => service.reports[0], 15000, "the service page's report");
    assert.deepEqual(
      { bridge: report.bridge, ipc: report.ipc, handler: report.handler, ownPages: report.ownPages, files: report.files, emailConstant: report.emailConstant },
      { bridge: "undefined", ipc: "undefined", handler: "undefined", ownPages: "refused", files: "refused", emailConstant: "undefined" },
    );
    assert.match(report.userAgent, /Chrome\/125\.0\.0\.0 Safari\/537\.36$/);

    // The stored login was filled in and submitted once, exactly as saved.
    const signIn = await waitFor(() => service.signIns[0], 15000, "the autofilled sign-in");
    assert.deepEqual(signIn, { username: "k9@unit.org", password });

    await invoke("hide_resource_window", { resourceId: "flock" });
    await waitFor(() => showsNowhere(grabDisplay(), origin, first), 15000, "the window hidden");

    const second = { x: 520, y: 330, width: 300, height: 180 };
    await invoke("set_resource_bounds", { resourceId: "flock", bounds: second });
    assert.ok(showsNowhere(grabDisplay(), origin, second), "new bounds do not show a hidden window");
    await invoke("show_resource_window", { resourceId: "flock", bounds: second });
    await waitFor(() => {
      const display = grabDisplay();
      return showsAt(display, origin, second) && showsNowhere(display, origin, first);
    }, 15000, "the window shown at its new box");

    const third = { x: 120, y: 420, width: 260, height: 160 };
    await invoke("set_resource_bounds", { resourceId: "flock", bounds: third });
    await waitFor(() => showsAt(grabDisplay(), origin, third), 15000, "the window following its bounds");
    grabDisplay("service-window-moved.xwd");

    // The page after the sign-in has a field like the e-mail's: it is left alone.
    assert.equal(service.signIns.length, 1);

    await invoke("close_resource_window", { resourceId: "flock" });
    await waitFor(() => showsNowhere(grabDisplay(), origin, third), 15000, "the window closed");
    const stderr = program.stderr() + program.stdout();
    assert.equal(stderr.includes(password), false, "the password is never logged");
    assert.match(program.stdout(), /\[resource:flock\] created window -> abs=/);
  });
});
