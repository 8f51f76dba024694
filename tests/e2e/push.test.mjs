// The push-to-supervisor dialog in the real program, against a real
// supervisor's host: a second program (halvern-headless with a data folder of
// its own) hosts the link on loopback, takes the month's review into its
// inbox and decides on it; the handler's open dialog shows the decision. A
// host that comes back with another key on the same address is refused until
// its pin is reset. The suite's network namespace has loopback alone, so the
// dialog's LAN scan finds nobody and reaches nothing; this file is the only
// one that uses the link's fixed port 7071.
import { test, describe, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { By, Key } from "selenium-webdriver";
import { bodyText, clickText, fill, saveScreenshot, startWhenFree, waitFor, waitForText } from "./harness.mjs";
import { assertSeen, seenText, setViewport } from "./seen.mjs";

const headlessBin = path.join(path.dirname(process.env.HALVERN_BIN ?? path.resolve("../../build/bin/halvern")), "halvern-headless");
const hostAddress = "ws://127.0.0.1:7071";
const pinMismatch = 'This supervisor\'s key changed since you last trusted it. Use "reset pin" only if you expected this.';

// A supervisor's machine: halvern-headless in a HOME of its own, its command
// interface on JSON lines.
function startSupervisorHost() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "halvern-e2e-host-"));
  for (const sub of ["home", "work"]) fs.mkdirSync(path.join(dir, sub));
  const env = { ...process.env, HOME: path.join(dir, "home") };
  for (const name of ["LOCALAPPDATA", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"]) delete env[name];
  const child = spawn(headlessBin, [], { cwd: path.join(dir, "work"), env, stdio: ["pipe", "pipe", "pipe"] });
  const log = fs.createWriteStream(path.join(dir, "stderr.log"));
  child.stderr.pipe(log);
  const pending = new Map();
  const events = [];
  let nextId = 1;
  let exited = false;
  const ended = new Promise((resolve) => child.on("exit", () => resolve()));
  child.on("exit", () => {
    exited = true;
    for (const { reject } of pending.values()) reject(new Error("the supervisor's host ended"));
  });
  readline.createInterface({ input: child.stdout }).on("line", (line) => {
    let message;
    try {
      message = JSON.parse(line);
    } catch {
      return; // a start-up line
    }
    if (message.event) events.push(message);
    const waiting = pending.get(message.id);
    if (!waiting) return;
    pending.delete(message.id);
    if ("err" in message) waiting.reject(new Error(`${waiting.cmd}: ${message.err}`));
    else waiting.resolve(message.ok);
  });
  const host = {
    dir,
    events,
    call(cmd, args = {}) {
      const id = nextId++;
      return new Promise((resolve, reject) => {
        if (exited) return reject(new Error("the supervisor's host ended"));
        pending.set(id, { resolve, reject, cmd });
        child.stdin.write(JSON.stringify({ id, cmd, args }) + "\n");
      });
    },
    async inboxItem(dtype) {
      return waitFor(async () => (await host.call("supervisor_link_host_inbox")).find((item) => item.dtype === dtype), 20000, `a ${dtype} in the inbox`);
    },
    database: path.join(dir, "home", ".halvern", "handler.db"),
    async stop() {
      if (exited) return;
      await host.call("supervisor_link_host_stop").catch(() => {});
      child.stdin.end();
      const timer = setTimeout(() => child.kill("SIGTERM"), 10000);
      await ended;
      clearTimeout(timer);
    },
  };
  return host;
}

const dialogText = (program) => program.driver.findElement(By.css('[data-testid="push-dialog"]')).getText();

async function waitForDialogText(program, text, ms = 30000) {
  await waitFor(async () => (await dialogText(program)).includes(text), ms, JSON.stringify(text));
}

const pushEnabled = async (program) =>
  (await program.driver.findElement(By.xpath('//div[@data-testid="push-dialog"]//button[normalize-space(.)="Push"]'))).isEnabled();

describe("push-to-supervisor dialog", () => {
  const programs = [];
  const hosts = [];
  after(async () => {
    for (const p of programs) await p.stop();
    for (const h of hosts) await h.stop();
  });

  // A hosting supervisor and a program on its dashboard, once the port and
  // the driver's one session are free again.
  async function freshHostAndProgram() {
    for (const p of programs.splice(0)) await p.stop();
    for (const h of hosts.splice(0)) await h.stop();
    const host = startSupervisorHost();
    hosts.push(host);
    await host.call("supervisor_link_host_start", { name: "Sgt. Lee" });
    const program = await startWhenFree();
    programs.push(program);
    await waitFor(async () => (await program.driver.findElements(By.css('[data-testid="dashboard"]'))).length > 0, 20000, "the dashboard");
    return { host, program };
  }

  test("a review pushed to a host on loopback comes back approved; a host with a new key is refused until its pin is reset", async () => {
    let host = startSupervisorHost();
    hosts.push(host);
    const started = await host.call("supervisor_link_host_start", { name: "Sgt. Lee" });
    assert.equal(started.running, true);

    const program = await startWhenFree();
    programs.push(program);
    await waitFor(async () => (await program.driver.findElements(By.css('[data-testid="dashboard"]'))).length > 0, 20000, "the dashboard");
    const fullName = JSON.parse(await program.driver.executeScript("return localStorage.getItem('halvern_user')")).full_name;

    // Opening scans the LAN: nobody answers inside the namespace, so the
    // push waits for an address.
    await clickText(program, "Push to Supervisor");
    await waitForDialogText(program, "No supervisors found on the network yet. Make sure a Supervisor app is running, then rescan.");
    assert.equal(await pushEnabled(program), false);
    assert.match(await dialogText(program), /device —/);

    await clickText(program, "Use");
    await waitForDialogText(program, "Enter a supervisor address (e.g. ws://192.168.1.20:7071).");
    await fill(program, "#push-manual-address", "  " + hostAddress + " ");
    await clickText(program, "Use");
    await waitForDialogText(program, "Manual supervisor address selected.");
    assert.equal(await pushEnabled(program), true);

    await clickText(program, "Push");
    await waitForDialogText(program, "Delivered 1 dataset. Awaiting the supervisor's decision…");
    // The device line shows this machine's id once the push has connected.
    await waitFor(async () => /device DEV-[0-9a-f]{16}/.test(await dialogText(program)), 10000, "the device id");

    // The page's month is the local calendar's; this process shares its clock and zone.
    const now = new Date();
    const month = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, "0")}`;
    const review = await host.inboxItem("deployment-review");
    assert.equal(review.fromName, fullName);
    assert.equal(review.manifest.title, "Deployment Review");
    assert.equal(review.manifest.sectionCount, 2);
    assert.deepEqual(Object.keys(review.body), ["summary", "pdfBase64", "metrics", "month", "k9Name", "badge", "trainingLogs"]);
    assert.equal(Buffer.from(review.body.pdfBase64, "base64").subarray(0, 5).toString(), "%PDF-");
    assert.deepEqual(review.body.summary[0].rows[0], ["Patrol Searches", String(review.body.metrics.total_patrol_searches)]);
    assert.equal(review.body.month, month);

    await host.call("supervisor_link_host_decide", { messageId: review.messageId, decision: "approve", note: "Good month" });
    await waitForDialogText(program, "Supervisor approved your submission — “Good month”");
    await saveScreenshot(program, "push-dialog-approved.png");
    // The supervisor keeps the approved review for the month.
    const stored = execFileSync("sqlite3", [host.database, "SELECT handler_name || '|' || month FROM linked_reports"], { encoding: "utf8" }).trim();
    assert.equal(stored, `${fullName}|${month}`);

    // The supervisor's machine comes back with a new identity on the same
    // address: the key pinned at the first push no longer matches.
    await host.stop();
    host = startSupervisorHost();
    hosts.push(host);
    await host.call("supervisor_link_host_start", { name: "Sgt. Lee" });
    await clickText(program, "Push");
    await waitForDialogText(program, pinMismatch);
    assert.equal((await bodyText(program)).includes("NODE_PIN_MISMATCH"), false);
    await saveScreenshot(program, "push-dialog-pin-mismatch.png");

    await clickText(program, "Run connection diagnostics");
    await waitFor(async () => (await program.driver.findElements(By.css('[data-testid="push-report-layer"]'))).length === 4, 30000, "four diagnostics layers");
    const layers = await program.driver.executeScript(
      "return [...document.querySelectorAll('[data-testid=\"push-report-layer\"]')].map((e) => e.textContent)",
    );
    assert.deepEqual(layers, [
      `resolvetarget ${hostAddress}`,
      "tcpconnected to 127.0.0.1:7071",
      `ws-hellohello from ${(await host.call("supervisor_link_host_status")).nodeId}`,
      "handshakeNODE_PIN_MISMATCH",
    ]);
    await waitForDialogText(
      program,
      "This supervisor's key does not match the one previously trusted for this address. Use 'Reset pin' only if you expected it to change.",
    );

    // Trusting the new key: the next push pins it and delivers both datasets.
    await clickText(program, "reset pin");
    await waitForDialogText(program, "Trust reset. Reconnect to re-pin this supervisor.");
    await (await program.driver.findElements(By.css('[data-testid="dataset-toggle"]')))[1].click();
    await clickText(program, "Push");
    await waitForDialogText(program, "Delivered 2 datasets. Awaiting the supervisor's decision…");
    const certifications = await host.inboxItem("training-cert-approval");
    assert.equal(certifications.manifest.title, "Training Certifications");
    assert.deepEqual(certifications.body.summary, [{ heading: "Certifications", rows: [["No certifications expiring", "within 90 days"]] }]);
    const second = await host.inboxItem("deployment-review");
    await host.call("supervisor_link_host_decide", { messageId: second.messageId, decision: "return" });
    await waitForDialogText(program, "Supervisor returned your submission.");

    // The same review as a file for e-mail.
    const saved = path.join(program.dir, "stats.json");
    program.answerDialogs(saved);
    await clickText(program, "Export for Email");
    await waitForDialogText(program, "Saved stats file (");
    const bundle = JSON.parse(fs.readFileSync(saved, "utf8"));
    const deviceLine = await program.driver.findElement(By.css('[data-testid="push-device"]')).getText();
    assert.deepEqual(
      [bundle.format, bundle.version, bundle.dtype, bundle.handlerName, bundle.month, "device " + bundle.sourceDeviceId],
      ["halvern-stats-bundle", 1, "deployment-review", fullName, month, deviceLine.trim()],
    );
    assert.equal(bundle.body.metrics.total_deployments, review.body.metrics.total_deployments);
    await waitForDialogText(program, `Saved stats file (${bundle.body.trainingLogs.length} training log`);
  });

  test("a handler's push of both datasets shows what was delivered beside what was refused, and no stale diagnosis", async () => {
    const { host, program } = await freshHostAndProgram();
    const { driver } = program;
    // Signed in as a handler, the way sign-in keeps the session.
    const call = (cmd, args) => program.inPage((c, a) => window.__HALVERN__.invoke(c, a), cmd, args);
    const admin = await driver.executeScript("return localStorage.getItem('halvern_token')");
    assert.equal((await call("create_team", { token: admin, request: { handler_name: "Hal Hunt", k9_name: "Rex", username: "hal", password: "Handler-Pass-1", status: "active" } })).ok, true);
    const session = await call("login", { request: { username: "hal", password: "Handler-Pass-1" } });
    assert.equal(session.ok, true, String(session.value));
    await driver.executeScript(
      "localStorage.setItem('halvern_token', arguments[0]); localStorage.setItem('halvern_user', JSON.stringify(arguments[1])); location.replace('/');",
      session.value.token,
      session.value.user,
    );
    // While the page is being replaced the driver may answer that there is no page yet: look again.
    const shown = () => driver.executeScript("return document.readyState === 'complete' ? (document.querySelector('[data-testid=\"user-block\"]')?.textContent ?? '') : ''").catch(() => "");
    await waitFor(async () => (await shown()).includes("Handler"), 20000, "the handler signed in");
    await setViewport(program, 1200, 700);

    await clickText(program, "Push to Supervisor");
    await waitForDialogText(program, "No supervisors found on the network yet.");
    // A diagnosis of an address where nobody listens.
    await fill(program, "#push-manual-address", "ws://127.0.0.1:7079");
    await clickText(program, "Run connection diagnostics");
    await waitFor(async () => (await driver.findElements(By.css('[data-testid="push-report"]'))).length === 1, 30000, "the diagnosis");
    await fill(program, "#push-manual-address", hostAddress);
    await clickText(program, "Use");
    await (await driver.findElements(By.css('[data-testid="dataset-toggle"]')))[1].click();
    await clickText(program, "Push");
    const info = await waitFor(async () => (await driver.findElements(By.css('[data-testid="push-info"]')))[0], 30000, "what was delivered");
    const refusal = await waitFor(async () => (await driver.findElements(By.css('[data-testid="push-error"]')))[0], 30000, "what was refused");
    assert.equal(await info.getText(), "Delivered 1 dataset. Awaiting the supervisor's decision…");
    assert.equal(await refusal.getText(), "Training Certifications not sent: Only supervisors can view expiring certifications.");
    assert.equal((await driver.findElements(By.css('[data-testid="push-report"]'))).length, 0, "the earlier diagnosis is gone");
    const review = await host.inboxItem("deployment-review");
    await host.call("supervisor_link_host_decide", { messageId: review.messageId, decision: "approve", note: "Thanks" });
    const decision = await waitFor(async () => (await driver.findElements(By.css('[data-testid="push-decision"]')))[0], 30000, "the decision");
    for (const [width, height] of [[1200, 700], [1920, 1080]]) {
      await setViewport(program, width, height);
      for (const [element, what] of [[info, "the delivered line"], [refusal, "the refusal"], [decision, "the approval"]]) {
        await driver.executeScript("arguments[0].scrollIntoView({ block: 'nearest' })", element);
        await assertSeen(program, element, `${what} at ${width}×${height}`);
      }
      assert.ok(!(await dialogText(program)).includes("Connection refused"), "no stale diagnosis beside the approval");
      await saveScreenshot(program, `push-dialog-handler-partial-${width}x${height}.png`);
    }
  });

  test("a host that stops before deciding is said to have ended the session, and an earlier decision goes with a new push", async () => {
    const { host, program } = await freshHostAndProgram();
    const { driver } = program;
    await clickText(program, "Push to Supervisor");
    await waitForDialogText(program, "No supervisors found on the network yet.");
    await fill(program, "#push-manual-address", hostAddress);
    await clickText(program, "Use");

    // A first push, decided: its decision shows.
    await clickText(program, "Push");
    await waitForDialogText(program, "Delivered 1 dataset. Awaiting the supervisor's decision…");
    const first = await host.inboxItem("deployment-review");
    await host.call("supervisor_link_host_decide", { messageId: first.messageId, decision: "approve" });
    await waitForDialogText(program, "Supervisor approved your submission.");

    // A new push: the old decision goes; then the supervisor's program stops
    // before deciding, and the handler is told instead of waiting for ever.
    await clickText(program, "Push");
    await waitForDialogText(program, "Delivered 1 dataset. Awaiting the supervisor's decision…");
    assert.equal((await driver.findElements(By.css('[data-testid="push-decision"]'))).length, 0, "the earlier decision is gone");
    await host.inboxItem("deployment-review");
    await host.call("supervisor_link_host_stop");
    const ended =
      "The supervisor's program ended the session before deciding on the pushed item. " +
      "It keeps nothing that waits for a decision: push again when the supervisor is back.";
    const shown = await waitFor(async () => (await driver.findElements(By.css('[data-testid="push-error"]')))[0], 30000, "the ended session");
    assert.equal(await shown.getText(), ended);
    assert.equal((await driver.findElements(By.css('[data-testid="push-info"]'))).length, 0, "no one is awaited any more");
    assert.equal((await driver.findElements(By.css('[data-testid="push-decision"]'))).length, 0);
    await assertSeen(program, shown, "the ended session");
    await saveScreenshot(program, "push-dialog-host-stopped.png");
  });

  // The dialog behaves as every other: the focus moves into it, Escape closes
  // it and the page is back; what was typed stays for the next opening.
  test("Escape closes it, with the focus inside while it is open and the typed address kept", async () => {
    const { program } = await freshHostAndProgram();
    const { driver } = program;
    await clickText(program, "Push to Supervisor");
    await waitForDialogText(program, "No supervisors found on the network yet.");
    const focusInDialog = () =>
      driver.executeScript("return !!document.querySelector('[data-testid=\"push-dialog\"]')?.closest('[role=\"dialog\"]')?.contains(document.activeElement)");
    await waitFor(focusInDialog, 10000, "the focus in the dialog");
    await fill(program, "#push-manual-address", hostAddress);
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(async () => (await driver.findElements(By.css('[data-testid="push-dialog"]'))).length === 0, 10000, "the dialog closed by Escape");
    await seenText(program, "Push to Supervisor", "the dashboard's button, no overlay over it");

    await clickText(program, "Push to Supervisor");
    await waitFor(async () => (await driver.findElements(By.css("#push-manual-address"))).length === 1, 10000, "the dialog again");
    assert.equal(await driver.findElement(By.css("#push-manual-address")).getAttribute("value"), hostAddress);
  });
});
