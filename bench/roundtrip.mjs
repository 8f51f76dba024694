// Page → back end → page round trips in the real program, beside a
// MessageChannel round trip in the same page: the page runs a loop of calls of
// a cheap command (security_status), each timed with performance.now(), taking
// turns with a message bounced through a MessageChannel. Measured on the
// sign-in screen (password protection turned on through halvern-headless
// first), once more on it with its focused field blurred first (no caret,
// no focused editable), and on the dashboard (a new data folder opens on it). Prints p50, p99
// and the slowest call of each, and how many took over 10 ms. The page's
// clock ticks in whole milliseconds, so the mean (over all calls) is the
// finer figure.
// Target: the bridge's p99 at most 2 ms.
//
// Run by ./scripts/bench.sh roundtrip (inside xvfb-run, a D-Bus session and
// WebKitWebDriver of its own); it is not a test and asserts nothing.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startProgram, waitFor } from "../tests/e2e/harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const bin = path.join(here, "..", "build", "bin");
const calls = Number(process.env.HALVERN_BENCH_ROUNDTRIPS ?? 1000);
const rounds = Number(process.env.HALVERN_BENCH_ROUNDS ?? 3);
const password = "bench-password";

function headless(home, request) {
  const out = execFileSync(path.join(bin, "halvern-headless"), [], {
    input: JSON.stringify(request) + "\n",
    env: { ...process.env, HOME: home, HALVERN_DEFAULT_ACCOUNT_PASSWORD: password },
    encoding: "utf8",
  });
  const answer = out.split("\n").find((line) => line.startsWith(`{"id":${request.id},`));
  if (!answer || !JSON.parse(answer).ok) throw new Error(`${request.cmd} failed: ${out}`);
  return JSON.parse(answer).ok;
}

// A program folder (as the e2e harness lays it out) that opens on `screen`.
function programFolder(screen) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "halvern-roundtrip-"));
  const home = path.join(dir, "home");
  fs.mkdirSync(home, { recursive: true });
  fs.writeFileSync(path.join(dir, "environment"), `HALVERN_DEFAULT_ACCOUNT_PASSWORD=${password}\n`);
  if (screen === "sign-in") {
    const { token } = headless(home, { id: 1, cmd: "security_local_login", args: {} });
    headless(home, {
      id: 2,
      cmd: "security_enable_protection",
      args: { token, request: { username: "bench", password: "bench-password-1" } },
    });
  }
  return dir;
}

// Runs in the page: `n` bridge calls and `n` channel bounces, in turn; the
// durations of each in ms.
const pageLoop = async (n, blurFirst) => {
  if (blurFirst) document.activeElement?.blur();
  const bridge = () => window.__HALVERN__.invoke("security_status", {});
  const channel = new MessageChannel();
  channel.port2.onmessage = (event) => channel.port2.postMessage(event.data);
  let bounced = null;
  channel.port1.onmessage = () => bounced();
  const bounce = () =>
    new Promise((resolve) => {
      bounced = resolve;
      channel.port1.postMessage("ping");
    });
  for (let i = 0; i < 50; i++) {
    await bridge();
    await bounce();
  }
  const times = { bridge: [], channel: [] };
  for (let i = 0; i < n; i++) {
    let start = performance.now();
    await bridge();
    times.bridge.push(performance.now() - start);
    start = performance.now();
    await bounce();
    times.channel.push(performance.now() - start);
  }
  channel.port1.close();
  return times;
};

async function measure(screen) {
  const blurred = screen === "sign-in, blurred";
  if (blurred) screen = "sign-in";
  const program = await startProgram(programFolder(screen));
  try {
    await program.driver.manage().setTimeouts({ script: 300000 });
    const shown = screen === "sign-in" ? 'input[type="password"]' : '[data-testid="user-block"]';
    await waitFor(() => program.driver.executeScript("return document.querySelector(arguments[0]) !== null", shown), 30000, `the ${screen} screen`);
    // Let the first showing settle (fonts, lazy chunks, first requests).
    await program.inPage(() => new Promise((resolve) => setTimeout(resolve, 1000)));
    const answer = await program.inPage(pageLoop, calls, blurred);
    if (!answer.ok) throw new Error(`the page loop failed: ${answer.value}`);
    return answer.value;
  } finally {
    await program.stop();
    fs.rmSync(program.dir, { recursive: true, force: true });
  }
}

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];

function summary(samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  return {
    mean: samples.reduce((a, b) => a + b, 0) / samples.length,
    p50: quantile(sorted, 0.5),
    p99: quantile(sorted, 0.99),
    max: sorted[sorted.length - 1],
    over10: sorted.filter((t) => t > 10).length,
  };
}

const rows = [];
for (let round = 1; round <= rounds; round++) {
  for (const screen of ["sign-in", "sign-in, blurred", "dashboard"]) {
    process.stderr.write(`round trips: ${screen}, round ${round} of ${rounds}...\n`);
    const times = await measure(screen);
    rows.push({ screen, round, bridge: summary(times.bridge), channel: summary(times.channel) });
  }
}

const ms = (v) => v.toFixed(3);
console.log();
console.log(`Page round trips (${calls} a run, ms; bridge: security_status through the back end; channel: a MessageChannel bounce in the same page)`);
console.log();
console.log("| screen | run | bridge mean | p50 | p99 | max | > 10 ms | channel mean | p50 | p99 | max | > 10 ms | mean bridge / channel | target p99 <= 2 ms |");
console.log("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|");
for (const { screen, round, bridge, channel } of rows) {
  console.log(
    `| ${screen} | ${round} | ${ms(bridge.mean)} | ${ms(bridge.p50)} | ${ms(bridge.p99)} | ${ms(bridge.max)} | ${bridge.over10} | ` +
      `${ms(channel.mean)} | ${ms(channel.p50)} | ${ms(channel.p99)} | ${ms(channel.max)} | ${channel.over10} | ` +
      `${(bridge.mean / channel.mean).toFixed(2)} | ` +
      `${bridge.p99 <= 2 ? "met" : "MISSED"} |`,
  );
}
