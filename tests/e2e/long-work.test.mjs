// The window stays live through long work: while the speech model downloads
// from a throttled loopback HTTPS server (trusted through the test's own
// certificate authority) and while a 500 MB file is copied into the store, the
// page's calls keep being answered and the download's progress is shown; and
// on a screen of 1200 by 700 the window opens inside it.
import { test, describe, afterEach } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { By } from "selenium-webdriver";
import { click, clickText, fill, waitFor } from "./harness.mjs";
import { copyWork, downloadFolder, measureUntil, modelBytes, writePatternFile } from "./long-work.mjs";
import { seen } from "./seen.mjs";
import { goTo, signedIn, start } from "./steps.mjs";

// About 40 MB/s: the transfer takes a few seconds, long enough to see whether the window answers meanwhile.
const chunkEveryMs = 25;

describe("long work leaves the window live", () => {
  let program;
  let server;
  afterEach(async () => {
    await program?.stop();
    program = null;
    server?.close();
    server = null;
  });

  test("the speech model's download shows its progress in Settings while the page's calls are answered", async () => {
    const folder = await downloadFolder(chunkEveryMs);
    server = folder.server;
    program = await start(folder.dir);
    await signedIn(program);
    await program.driver.manage().setTimeouts({ script: 180000 });
    await goTo(program, "/settings");
    const section = await program.driver.wait(
      async () => (await program.driver.findElements(By.xpath('//button[contains(., "Report Dictation")]')))[0],
      15000,
    );
    await section.click();
    const button = await program.driver.wait(
      async () => (await program.driver.findElements(By.xpath('//button[normalize-space(.)="Download Model"]')))[0],
      15000,
    );
    await button.click();
    // The progress, as the user sees it, past its start.
    const progress = await seen(program, '[data-testid="model-download-progress"]', "the download's progress");
    await waitFor(async () => /Downloading… ([1-9]\d*) % \(\d+ of 141 MB\)/.test(await progress.getText()), 60000, "a percentage past 0");
    const measured = await program.inPage(measureUntil, "security_status", '[data-testid="model-note"]', "Speech model installed\\.", 150000);
    assert.equal(measured.ok, true, String(measured.value));
    const { calls, longestCall, longestFrameGap, took, finished } = measured.value;
    console.log(`download: ${calls} round trips in ${Math.round(took)} ms, longest ${Math.round(longestCall)} ms, longest frame gap ${Math.round(longestFrameGap)} ms`);
    assert.equal(finished, true, "the download finished");
    assert.ok(calls >= 20, `the page's calls were answered during the download (${calls})`);
    assert.ok(longestCall < took / 2, `no call waited for the transfer (${Math.round(longestCall)} of ${Math.round(took)} ms)`);
    assert.ok(longestFrameGap < took / 2, `frames kept being drawn (${Math.round(longestFrameGap)} of ${Math.round(took)} ms)`);
    const model = path.join(program.home, ".halvern", "halvern_files", "models", "ggml-base.en.bin");
    assert.equal(fs.statSync(model).size, modelBytes);
  });

  test("the report editor's dictation button shows the model's download progress until dictation can start", async () => {
    const folder = await downloadFolder(chunkEveryMs);
    server = folder.server;
    program = await start(folder.dir);
    await signedIn(program);
    await goTo(program, "/reports");
    await clickText(program, "Add Report");
    await fill(program, "#report-case-number", "2026/0044");
    await click(program, '[data-testid="report-type-tracking"]');
    await clickText(program, "Create Report");
    await clickText(program, "Set up dictation", 15000);
    // The progress, as the user sees it on the button, past its start.
    const progress = await seen(program, '[data-testid="model-download-progress"]', "the download's progress in the editor");
    await waitFor(async () => /Installing… ([1-9]\d*) % \(\d+ of 141 MB\)/.test(await progress.getText()), 60000, "a percentage past 0");
    await waitFor(async () => (await program.driver.findElements(By.css('button[title="Start dictation"]'))).length > 0, 150000, "the button to start dictation");
    assert.equal(fs.statSync(path.join(program.home, ".halvern", "halvern_files", "models", "ggml-base.en.bin")).size, modelBytes);
  });

  test("a 500 MB copy into the store leaves the window answering", async () => {
    program = await start();
    const token = await signedIn(program);
    const source = path.join(program.dir, "picked", "bodycam.mp4");
    writePatternFile(source, 500e6);
    await program.driver.manage().setTimeouts({ script: 120000 });
    const measured = await program.inPage(measureUntil, "shell", "#copy-state", ".", 100000, copyWork(token, source));
    assert.equal(measured.ok, true, String(measured.value));
    const { calls, longestCall, longestFrameGap, took, finished } = measured.value;
    console.log(`copy: ${calls} round trips in ${Math.round(took)} ms, longest ${Math.round(longestCall)} ms, longest frame gap ${Math.round(longestFrameGap)} ms`);
    assert.equal(finished, true, "the copy finished");
    assert.equal(await program.driver.executeScript('return document.getElementById("copy-state").textContent'), "ok");
    assert.ok(calls >= 3, `the window answered during the copy (${calls} calls in ${Math.round(took)} ms)`);
    assert.ok(longestCall < Math.max(took / 2, 100), `no call waited for the copy (${Math.round(longestCall)} of ${Math.round(took)} ms)`);
    const stored = fs.readdirSync(path.join(program.home, ".halvern", "halvern_files", "deployments", "copy-test"));
    assert.equal(stored.length, 1);
    assert.equal(fs.statSync(path.join(program.home, ".halvern", "halvern_files", "deployments", "copy-test", stored[0])).size, 500e6);
  });
});

describe("the first window on a small screen", () => {
  let program;
  let display;
  afterEach(async () => {
    await program?.stop();
    program = null;
    display?.kill();
    display = null;
  });

  test("on a 1200 by 700 screen the window opens inside it", async () => {
    // A display of that size of the test's own; the program alone is shown on it.
    display = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1200x700x24", "-nolisten", "tcp"], {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    });
    let number = "";
    display.stdio[3].on("data", (data) => (number += data.toString()));
    await waitFor(() => number.includes("\n"), 20000, "the small display");
    const name = ":" + number.trim();
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "halvern-e2e-"));
    fs.writeFileSync(path.join(dir, "environment"), `DISPLAY=${name}\n`);
    program = await start(dir);
    await signedIn(program);
    const windows = await waitFor(() => {
      const tree = execFileSync("xwininfo", ["-root", "-children", "-display", name], { encoding: "utf8" });
      const shown = [];
      for (const match of tree.matchAll(/^\s+(0x[0-9a-f]+) "(.*)": \(.*\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/gm)) {
        const info = execFileSync("xwininfo", ["-id", match[1], "-display", name], { encoding: "utf8" });
        const at = info.match(/Absolute upper-left X:\s+(-?\d+)\s+Absolute upper-left Y:\s+(-?\d+)/);
        if (/Map State: IsViewable/.test(info) && Number(match[3]) > 100)
          shown.push({ title: match[2], width: Number(match[3]), height: Number(match[4]), x: Number(at[1]), y: Number(at[2]) });
      }
      return shown.length > 0 ? shown : null;
    }, 20000, "the window on the small display");
    for (const w of windows) {
      assert.ok(w.x >= 0 && w.y >= 0 && w.x + w.width <= 1200 && w.y + w.height <= 700, `inside the screen: ${JSON.stringify(w)}`);
      assert.ok(w.width >= 1000 && w.height >= 600, `as large as the screen allows: ${JSON.stringify(w)}`);
    }
    const page = await program.driver.executeScript("return [innerWidth, innerHeight]");
    assert.ok(page[0] <= 1200 && page[1] <= 700 && page[0] > 0 && page[1] > 0, `the page's viewport ${page}`);
  });
});
