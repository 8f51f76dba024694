// The window during long work, in the real program: the longest bridge round
// trip (security_status through the back end, and the shell's getVersion,
// answered on the window's thread alone) and the longest gap between frames
// while the speech model downloads from a loopback HTTPS server throttled to
// about 10 MB/s, and while a 500 MB file is copied into the store, beside the
// same figures with the window idle. Target: the longest round trip at most
// 100 ms while the machine's load is below 4.
//
// Run by ./scripts/bench.sh longwork (inside xvfb-run, a D-Bus session and
// WebKitWebDriver of its own, as root: the program trusts the server's
// authority through a mount namespace); it is not a test and asserts nothing.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { startProgram, waitFor } from "../tests/e2e/harness.mjs";
import { copyWork, downloadFolder, measureUntil, taskWork, writePatternFile } from "../tests/e2e/long-work.mjs";

// A mebibyte every 100 ms: about 10 MB/s.
const chunkEveryMs = 100;
const idleMs = 3000;

async function signedIn(program) {
  await waitFor(() => program.driver.executeScript('return document.querySelector(\'[data-testid="user-block"]\') !== null'), 30000, "the frame");
  return program.driver.executeScript("return localStorage.getItem('halvern_token')");
}

async function measured(program, ...args) {
  const answer = await program.inPage(measureUntil, ...args);
  if (!answer.ok) throw new Error(`the page loop failed: ${answer.value}`);
  return answer.value;
}

const rows = [];
const row = (work, call, m) => rows.push({ work, call, ...m, load: os.loadavg()[0] });

// Idle, then the download.
{
  const { dir, server } = await downloadFolder(chunkEveryMs);
  const program = await startProgram(dir);
  try {
    await program.driver.manage().setTimeouts({ script: 600000 });
    await signedIn(program);
    await program.inPage(() => new Promise((resolve) => setTimeout(resolve, 1000)));
    // Nothing marks an idle end: the loop runs to its deadline.
    row("idle", "security_status", await measured(program, "security_status", "#nothing", "never", idleMs));
    row("idle", "getVersion", await measured(program, "shell", "#nothing", "never", idleMs));
    const token = await program.driver.executeScript("return localStorage.getItem('halvern_token')");
    process.stderr.write("long work: the 148 MiB download...\n");
    const download = { cmd: "download_dictation_model", args: { token }, marker: "download-state" };
    row("download", "security_status", await measured(program, "security_status", "#download-state", ".", 300000, download));
    const state = await program.driver.executeScript('return document.getElementById("download-state").textContent');
    if (state !== "ok") throw new Error(`the download: ${state}`);
  } finally {
    await program.stop();
    server.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The 500 MB copy, measured twice: once through the back end, once on the window's thread alone.
{
  const program = await startProgram();
  try {
    await program.driver.manage().setTimeouts({ script: 600000 });
    const token = await signedIn(program);
    const source = path.join(program.dir, "picked", "bodycam.mp4");
    writePatternFile(source, 500e6);
    for (const call of ["security_status", "shell"]) {
      process.stderr.write(`long work: the 500 MB copy (${call})...\n`);
      row("500 MB copy", call === "shell" ? "getVersion" : call, await measured(program, call, "#copy-state", ".", 300000, copyWork(token, source)));
    }
    // A task whose 500 MB attachment is copied as it is created.
    const attachment = path.join(program.dir, "picked", "bodycam.pdf");
    fs.renameSync(source, attachment);
    const me = await program.driver.executeAsyncScript(
      "const done = arguments[arguments.length - 1]; window.__HALVERN__.invoke('get_current_user', { token: arguments[0] }).then((u) => done(u.id), (e) => done('failed: ' + e));",
      token,
    );
    for (const call of ["security_status", "shell"]) {
      process.stderr.write(`long work: the 500 MB task attachment (${call})...\n`);
      const measuredTask = await measured(program, call, "#task-state", ".", 300000, taskWork(token, me, attachment));
      const state = await program.driver.executeScript('return document.getElementById("task-state").textContent');
      if (state !== "ok") throw new Error(`the task: ${state}`);
      row("500 MB task attachment", call === "shell" ? "getVersion" : call, measuredTask);
    }
  } finally {
    await program.stop();
    fs.rmSync(program.dir, { recursive: true, force: true });
  }
}

const ms = (v) => Math.round(v);
console.log();
console.log("The window during long work (ms; load: the machine's 1-minute load average at the end of the row)");
console.log();
console.log("| work | call | round trips | longest round trip | longest frame gap | took | load | target <= 100 ms at load < 4 |");
console.log("|---|---|---:|---:|---:|---:|---:|---|");
for (const r of rows) {
  const verdict = r.load >= 4 ? "load too high to judge" : r.longestCall <= 100 ? "met" : "MISSED";
  console.log(`| ${r.work} | ${r.call} | ${r.calls} | ${ms(r.longestCall)} | ${ms(r.longestFrameGap)} | ${ms(r.took)} | ${r.load.toFixed(1)} | ${verdict} |`);
}
