// Steps the training, training-site and offense screens' tests share: finding
// and clicking by text, filling fields, message boxes, the database, commands
// called in the page, and files the page offers or is given.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { By } from "selenium-webdriver";
import { startProgram, waitFor, bodyText, waitForText, xpathLiteral, fill, goTo, answerBox } from "./harness.mjs";

// The harness's own; the clicks and setValue below differ from its (a dialog scope, one event).
export { bodyText, waitForText, fill, goTo, answerBox };

/** A button or link whose whole text is `text`; inside the open dialog when asked. */
export async function clickText(program, text, { inDialog = false, ms = 10000 } = {}) {
  const scope = inDialog ? '//div[@role="dialog"]' : "";
  const xpath = `${scope}//*[self::button or self::a][normalize-space(.)=${xpathLiteral(text)}]`;
  const element = await waitFor(async () => (await program.driver.findElements(By.xpath(xpath)))[0], ms, `button ${text}`);
  await element.click();
}

export async function click(program, css) {
  const element = await waitFor(async () => (await program.driver.findElements(By.css(css)))[0], 10000, css);
  await element.click();
}

/** Sets an input's or a list's value through the page (date fields and lists do not take typing alike everywhere). */
export async function setValue(program, css, value) {
  await waitFor(async () => (await program.driver.findElements(By.css(css))).length > 0, 10000, css);
  await program.driver.executeScript(
    `const el = document.querySelector(arguments[0]);
     const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
     Object.getOwnPropertyDescriptor(proto, "value").set.call(el, arguments[1]);
     el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));`,
    css,
    value,
  );
}

export function sql(program, statement) {
  return execFileSync("sqlite3", ["-cmd", ".timeout 5000", path.join(program.home, ".halvern", "handler.db"), statement], {
    encoding: "utf8",
  }).trim();
}

export async function invoke(program, cmd, args = {}) {
  const answer = await program.inPage((c, a) => window.__HALVERN__.invoke(c, a), cmd, args);
  assert.equal(answer.ok, true, `${cmd}: ${answer.value}`);
  return answer.value;
}

export const texts = (program, css) =>
  program.driver.executeScript("return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim())", css);

export async function start(existingDir) {
  for (let attempt = 0; ; attempt++) {
    try {
      return await startProgram(existingDir);
    } catch (error) {
      if (attempt >= 50 || !/Maximum number of active sessions/.test(error.message)) throw error;
      await new Promise((r) => setTimeout(r, 200));
    }
  }
}

/** The session token once the frame shows. */
export async function signedIn(program) {
  await waitFor(async () => (await program.driver.findElements(By.css('[data-testid="user-block"]'))).length > 0, 15000, "the frame");
  return program.driver.executeScript("return localStorage.getItem('halvern_token')");
}

export async function newTeam(program, token, handler_name, k9_name, status = "active") {
  const username = handler_name.toLowerCase().replace(/[^a-z]/g, "") + Math.floor(Math.random() * 1e6);
  return invoke(program, "create_team", { token, request: { handler_name, k9_name, username, password: "Training-Pass-42", status } });
}

/** Records the names the page gives its downloads, in window.__downloadNames. */
export async function recordDownloadNames(program) {
  await program.driver.executeScript(`
    if (!window.__downloadNames) {
      window.__downloadNames = [];
      const click = HTMLAnchorElement.prototype.click;
      HTMLAnchorElement.prototype.click = function () {
        if (this.download) window.__downloadNames.push(this.download);
        return click.call(this);
      };
    }`);
}

export const downloadNames = (program) => program.driver.executeScript("return window.__downloadNames ?? []");

/** Waits for a saved download to be complete: present, not empty, and no longer growing. */
export async function savedFile(file, what = file) {
  let size = -1;
  await waitFor(
    () => {
      if (!fs.existsSync(file)) return false;
      const now = fs.statSync(file).size;
      const steady = now > 0 && now === size;
      size = now;
      return steady;
    },
    15000,
    what,
  );
  return fs.readFileSync(file);
}

/** Gives a file input of the page a file with this name and text, as choosing it would. */
export async function chooseFile(program, css, name, text, type = "text/plain") {
  await waitFor(async () => (await program.driver.findElements(By.css(css))).length > 0, 10000, css);
  await program.driver.executeScript(
    `const input = document.querySelector(arguments[0]);
     const transfer = new DataTransfer();
     transfer.items.add(new File([arguments[2]], arguments[1], { type: arguments[3] }));
     input.files = transfer.files;
     input.dispatchEvent(new Event("change", { bubbles: true }));`,
    css,
    name,
    text,
    type,
  );
}

// A file the test hands the program, in a folder made as needed.
export function writeFile(file, bytes) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, bytes);
  return file;
}
