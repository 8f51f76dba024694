// The screens as their users see them, in the real program at the smallest
// and a large window: what a fundraiser can reach, refusals and results shown
// where the user acted, forms that ask before typed work is lost, chart
// labels and legends whole, the team statistics PDF small and quick, and the
// tray's round button clear of the screen's controls and under dialogs.
// Every check of something shown asserts the user sees it (seen.mjs).
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { By, Key } from "selenium-webdriver";
import { saveScreenshot, waitFor } from "./harness.mjs";
import { answerBox, bodyText, clickText, goTo, invoke, savedFile, signedIn, sql, start } from "./steps.mjs";
import { assertSeen, seen, seenState, seenText, setViewport } from "./seen.mjs";

const SIZES = [
  [1200, 700],
  [1920, 1080],
];
const pad = (n) => String(n).padStart(2, "0");
const now = new Date();
const month = `${now.getFullYear()}-${pad(now.getMonth() + 1)}`;
const daysInMonth = new Date(now.getFullYear(), now.getMonth() + 1, 0).getDate();

/** Signs the page in as this user (their session stored as sign-in stores it), and waits for the frame. */
async function becomeUser(program, username, password) {
  const session = await invoke(program, "login", { request: { username, password } });
  await program.driver.executeScript(
    "localStorage.setItem('halvern_token', arguments[0]); localStorage.setItem('halvern_user', JSON.stringify(arguments[1])); location.replace('/');",
    session.token,
    session.user,
  );
  await waitFor(async () => {
    // While the page is being replaced the driver may answer that there is no page yet: look again.
    const shown = await program.driver
      .executeScript("return document.readyState === 'complete' ? (document.querySelector('[data-testid=\"user-block\"]')?.textContent ?? '') : ''")
      .catch(() => "");
    return shown.includes(session.user.full_name ?? username);
  }, 20000, `${username} signed in`);
  return session.token;
}

const pathname = async (program) => new URL(await program.driver.getCurrentUrl()).pathname;

/** Whether a confirmation box is up now (answering nothing). */
const boxUp = (program) => program.driver.switchTo().alert().then(() => true, () => false);

/** Every label of the SVG pictures inside `css` lies inside its picture. */
async function labelsInside(program, css, labelCss) {
  return program.driver.executeScript(
    `return [...document.querySelectorAll(arguments[0])].flatMap((holder) => {
       const svg = holder.querySelector("svg.recharts-surface");
       const box = svg.getBoundingClientRect();
       return [...holder.querySelectorAll(arguments[1])].map((label) => {
         const r = label.getBoundingClientRect();
         return { text: label.textContent, inside: r.left >= box.left - 0.5 && r.right <= box.right + 0.5 && r.top >= box.top - 0.5 && r.bottom <= box.bottom + 0.5,
                  label: [r.left, r.top, r.right, r.bottom].map(Math.round), picture: [box.left, box.top, box.right, box.bottom].map(Math.round) };
       });
     });`,
    css,
    labelCss,
  );
}

describe("screens as their users see them", () => {
  let program;
  let admin;
  let team;

  before(async () => {
    program = await start();
    admin = await signedIn(program);
    team = await invoke(program, "create_team", {
      token: admin,
      request: { handler_name: "Hal Hunt", k9_name: "Rex", username: "hal", password: "Handler-Pass-1", status: "active" },
    });
    await invoke(program, "create_user", {
      token: admin,
      request: { username: "fran", password: "Funds-Pass-1", full_name: "Fran Funds", role: "fundraiser" },
    });
    // A full month: a patrol search every day, a track and a detection every other day and a half.
    const log = (cmd, day, hour, fields) =>
      invoke(program, cmd, { token: admin, request: { team_id: team.id, activity_date: `${month}-${pad(day)}T${pad(hour)}:00`, ...fields } });
    for (let day = 1; day <= daysInMonth; day++) {
      await log("log_patrol_search", day, 9, {
        environment: ["residence"], environment_counts: { residence: 1 }, locate: day % 2 === 0, guard_and_bark: false, surrender: day % 5 === 0, apprehension: day % 3 === 0,
      });
      if (day % 5 === 0 || day % 5 === 2) {
        await log("log_track", day, 13, { subject_type: "suspect", locate: true, apprehension: false, guard_and_bark: true, surrender: false });
        await log("log_detection", day, 17, {
          specialty: "narcotics", environment: ["vehicle"], quantity: 2, traffic_stop: true, search_warrant: false, alerts: true, alert_count: 1, contraband_located: day % 2 === 0,
        });
      }
    }
    for (const [type, minutes] of [["tracking", 60], ["tracking", 45], ["obedience", 30], ["agility", 20], ["detection", 50]]) {
      await invoke(program, "create_training_log", {
        token: admin,
        request: { training_type: type, training_date: `${month}-05`, duration_minutes: minutes, description: "Session" },
      });
    }
  });

  after(async () => {
    await program?.stop();
  });

  test("team statistics: the ring's labels and the legends whole at every size, and a month's PDF small, sharp and quick", async () => {
    const { driver } = program;
    await goTo(program, "/deployments");
    for (const [width, height] of [...SIZES, [1400, 900]]) {
      await setViewport(program, width, height);
      await waitFor(async () => (await driver.findElements(By.css('[data-testid="mix-chart"] .recharts-pie-label-text'))).length === 3, 15000, "the ring's labels");
      // The charts follow the new width once they have measured it again.
      let labels;
      await waitFor(async () => {
        labels = await labelsInside(program, '[data-testid="mix-chart"]', ".recharts-pie-label-text");
        return labels.length === 3 && labels.every((l) => l.inside);
      }, 10000, `the ring's labels inside at ${width}×${height}`).catch(() => assert.fail(JSON.stringify(labels)));
      assert.deepEqual(labels.map((l) => l.text).sort(), ["Detection 22%", "Patrol 56%", "Tracks 22%"]);
      const label = await driver.findElement(By.xpath('//*[@data-testid="mix-chart"]//*[local-name()="text"][contains(., "Tracks")]'));
      await driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", label);
      await assertSeen(program, label, `"Tracks 22%" at ${width}×${height}`);
      await saveScreenshot(program, `team-stats-mix-${width}x${height}.png`);
    }
    // The legends name the series bottom up, as they are stacked.
    for (const chart of ["trend-chart", "daily-chart"]) {
      const names = await driver.executeScript(
        `return [...document.querySelectorAll('[data-testid="${chart}"] .recharts-legend-item-text')].map((e) => e.textContent)`,
      );
      assert.deepEqual(names, ["Patrol", "Tracks", "Detection"], chart);
    }

    // The report of the full month: offered for saving, at most 2 MB, its pictures sharp and compressed. (How soon
    // it is offered is printed, not asserted: a loaded machine says nothing of the program's speed.)
    await setViewport(program, 1920, 1080);
    const pdf = path.join(program.dir, "team-stats.pdf");
    program.answerDialogs(pdf);
    const button = await driver.findElement(By.xpath('//button[normalize-space(.)="PDF Report"]'));
    await driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", button);
    const started = Date.now();
    await button.click();
    // Offered: the shell has been asked where to save it and has begun writing it there.
    await waitFor(() => fs.existsSync(pdf) && fs.statSync(pdf).size > 0, 30000, "the report offered for saving");
    const offeredAfter = Date.now() - started;
    const bytes = await savedFile(pdf, "the saved report");
    console.log(`team statistics PDF: offered after ${offeredAfter} ms, ${bytes.length} bytes`);
    assert.ok(bytes.length <= 2 * 1024 * 1024, `${bytes.length} bytes`);
    const images = execFileSync("pdfimages", ["-list", pdf], { encoding: "utf8" }).trim().split("\n").slice(2).map((line) => line.trim().split(/\s+/));
    assert.equal(images.length, 5, "five chart pictures");
    for (const image of images) {
      // page num type width height color comp bpc enc interp object ID x-ppi y-ppi ...
      assert.equal(image[8], "jpeg", image.join(" "));
      assert.ok(Number(image[12]) >= 250, `a picture at ${image[12]} ppi`);
    }
    const text = execFileSync("pdftotext", ["-layout", pdf, "-"], { encoding: "utf8" });
    assert.match(text, /Team Stats Report/);
    // While a chart is drawn for the paper its pale axis text is dark.
    const fills = await driver.executeScript(`
      const chart = document.querySelector('[data-testid="trend-chart"]');
      const tick = () => getComputedStyle(chart.querySelector(".recharts-cartesian-axis-tick-value")).fill;
      const screen = tick();
      chart.classList.add("print-capture");
      const paper = tick();
      chart.classList.remove("print-capture");
      return [screen, paper];`);
    assert.deepEqual(fills, ["rgb(148, 163, 184)", "rgb(51, 65, 85)"]);
    await saveScreenshot(program, "team-stats-pdf-built.png");
  });

  test("team detail: the training type ring keeps every label inside its picture", async () => {
    for (const [width, height] of SIZES) {
      await setViewport(program, width, height);
      await goTo(program, `/team/${team.id}`);
      await waitFor(async () => (await program.driver.findElements(By.css('[data-testid="training-type-chart"] .recharts-pie-label-text'))).length === 4, 15000, "the type labels");
      let labels;
      await waitFor(async () => {
        labels = await labelsInside(program, '[data-testid="training-type-chart"]', ".recharts-pie-label-text");
        return labels.every((l) => l.inside);
      }, 10000, "the labels inside").catch(() => assert.fail(JSON.stringify(labels)));
      const top = labels.reduce((a, b) => (a.label[1] < b.label[1] ? a : b));
      const element = await program.driver.findElement(By.xpath(`//*[@data-testid="training-type-chart"]//*[local-name()="text"][normalize-space(.)="${top.text}"]`));
      await program.driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", element);
      await assertSeen(program, element, `the topmost label ${top.text}`);
      await saveScreenshot(program, `team-detail-types-${width}x${height}.png`);
    }
  });

  test("the tray's round button leaves Add Task free and stays under dialogs", async () => {
    const { driver } = program;
    await driver.executeScript(`localStorage.setItem("halvern_resources_enabled", JSON.stringify(["navigation"]));
      window.dispatchEvent(new Event("resources-changed"));`);
    await goTo(program, "/");
    for (const [width, height] of [[1280, 720], ...SIZES]) {
      await setViewport(program, width, height);
      await seen(program, '[data-testid="resource-tray-button"]', "the tray button");
      const add = await waitFor(async () => (await driver.findElements(By.xpath('//*[@data-testid="tasks-panel"]//button[normalize-space(.)="Add Task"]')))[0], 10000, "Add Task");
      await driver.executeScript("arguments[0].scrollIntoView({ block: 'nearest' })", add);
      await assertSeen(program, add, `Add Task at ${width}×${height}`);
      await saveScreenshot(program, `dashboard-add-task-${width}x${height}.png`);
    }
    // A dialog's backdrop covers the button.
    await clickText(program, "Push to Supervisor");
    await seen(program, '[data-testid="push-dialog"]', "the push dialog");
    const tray = await driver.findElement(By.css('[data-testid="resource-tray-button"]'));
    const state = await seenState(program, tray);
    assert.equal(state.topmost, false, `the tray button over the backdrop: ${JSON.stringify(state)}`);
    // "reset pin" and its neighbour keep to one line each, side by side.
    const tools = await driver.executeScript(
      `return [...document.querySelectorAll('[data-testid="push-link-tools"] button')].map((b) => ({ text: b.textContent.trim(), top: Math.round(b.getBoundingClientRect().top), lines: b.getClientRects().length, height: Math.round(b.getBoundingClientRect().height) }))`,
    );
    assert.deepEqual(tools.map((t) => t.text), ["Run connection diagnostics", "reset pin"]);
    assert.equal(tools[0].top, tools[1].top, JSON.stringify(tools));
    assert.equal(tools[0].height, tools[1].height, JSON.stringify(tools));
    await seenText(program, "reset pin");
    await saveScreenshot(program, "push-dialog-over-tray.png");
    await driver.findElement(By.css('[data-testid="push-dialog"] button[aria-label="Close"]')).click();
    await waitFor(async () => (await driver.findElements(By.css('[data-testid="push-dialog"]'))).length === 0, 10000, "the dialog closed");
  });

  test("typed work is not lost: the activity form and the report editor ask before discarding changes, and only then", async () => {
    const { driver } = program;
    await setViewport(program, 1200, 700);
    await goTo(program, "/");
    const openProtection = async () => {
      await clickText(program, "📝 Add Activity");
      await program.driver.findElement(By.css('[data-testid="tile-protection"]')).click();
      return seen(program, '[data-testid="protection-form"]', "the protection form");
    };
    // Untouched: Esc closes without a question.
    await openProtection();
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(async () => (await driver.findElements(By.css('[data-testid="protection-form"]'))).length === 0, 10000, "the untouched form closed");
    assert.equal(await boxUp(program), false);

    await openProtection();
    const typed = await driver.findElement(By.css("#incident-description"));
    await typed.sendKeys("Suspect struck the handler; K9 deployed on command.");
    // Typed into the field, so that the command returns once the question is up.
    await typed.sendKeys(Key.ESCAPE);
    assert.equal(await answerBox(program, false), "Discard the changes you made to this form? They have not been saved.");
    const description = await seen(program, "#incident-description", "the form kept open");
    assert.equal(await description.getAttribute("value"), "Suspect struck the handler; K9 deployed on command.");
    await driver.findElement(By.css('[data-testid="protection-form"] button[aria-label="Close"]')).click();
    assert.match(await answerBox(program, false), /^Discard the changes/);
    assert.equal(await description.getAttribute("value"), "Suspect struck the handler; K9 deployed on command.");
    await saveScreenshot(program, "protection-form-kept.png");
    await clickText(program, "Cancel", { inDialog: true });
    assert.match(await answerBox(program, true), /^Discard the changes/);
    await waitFor(async () => (await driver.findElements(By.css('[data-testid="protection-form"]'))).length === 0, 10000, "the form discarded");

    // The report editor: closing unsaved text asks; after a save it does not.
    const report = await invoke(program, "create_report", { token: admin, request: { case_number: "2026-77", report_types: ["tracking"], content: "" } });
    await goTo(program, "/reports");
    await waitFor(async () => (await driver.findElements(By.css('[data-testid="report-card"]'))).length > 0, 15000, "the report card");
    await driver.findElement(By.css('[data-testid="report-card"]')).click();
    const area = await seen(program, '[data-testid="report-editor"] [contenteditable="true"]', "the editing area");
    await driver.findElement(By.css('[data-testid="report-editor"] button[aria-label="Close"]')).click();
    assert.equal(await boxUp(program), false, "nothing typed yet: no question");
    await waitFor(async () => (await driver.findElements(By.css('[data-testid="report-editor"]'))).length === 0, 10000, "the editor closed");
    await driver.findElement(By.css('[data-testid="report-card"]')).click();
    const again = await seen(program, '[data-testid="report-editor"] [contenteditable="true"]', "the editing area again");
    await again.click();
    await again.sendKeys("The dog tracked 300 yards to the creek.");
    await driver.findElement(By.css('[data-testid="report-editor"] button[aria-label="Close"]')).click();
    assert.equal(await answerBox(program, false), "Close the report without saving? Your changes since the last save will be lost.");
    await seen(program, '[data-testid="report-editor"]', "the editor kept open");
    await clickText(program, "Save");
    await waitFor(() => sql(program, `SELECT content FROM reports WHERE id = '${report.id}'`).includes("300 yards"), 10000, "the saved text");
    await driver.findElement(By.css('[data-testid="report-editor"] button[aria-label="Close"]')).click();
    assert.equal(await boxUp(program), false, "saved: no question");
    await waitFor(async () => (await driver.findElements(By.css('[data-testid="report-editor"]'))).length === 0, 10000, "the saved editor closed");
    void area;
  });

  test("a handler: no task delete is offered, and the supervisors-only protection switch is shown where it acts; counters show 125 whole", async () => {
    const { driver } = program;
    const hal = sql(program, "SELECT id FROM users WHERE username = 'hal'");
    await invoke(program, "create_task", { token: admin, request: { title: "File the monthly log", assigned_to: hal, due_date: `${month}-20` } });
    await becomeUser(program, "hal", "Handler-Pass-1");
    for (const [width, height] of SIZES) {
      await setViewport(program, width, height);
      await goTo(program, "/");
      // Only supervisors delete tasks: a handler is not offered what the back end would refuse.
      const cards = () => driver.executeScript("return [...document.querySelectorAll('[data-testid=\"tasks-panel\"] [data-testid=\"task-card\"]')].map((c) => c.textContent)");
      await waitFor(async () => (await cards()).some((text) => text.includes("File the monthly log")), 15000, "the task");
      await seen(program, '[data-testid="tasks-panel"] [data-testid="task-card"]', `the task at ${width}×${height}`);
      assert.equal((await driver.findElements(By.css('[data-testid="tasks-panel"] button[title="Delete task"]'))).length, 0, "no delete for a handler");
      await saveScreenshot(program, `tasks-handler-${width}x${height}.png`);

      await goTo(program, "/settings");
      const section = await waitFor(async () => (await driver.findElements(By.xpath('//button[.//span[normalize-space(.)="Password Protection"]]')))[0], 10000, "the section");
      if ((await driver.findElements(By.css('[data-testid="protection-supervisors-only"]'))).length === 0) await section.click();
      const note = await seen(program, '[data-testid="protection-supervisors-only"]', "the supervisors-only line");
      assert.equal(await note.getText(), "Only supervisors can turn password protection on.");
      assert.equal(await driver.findElement(By.css('button[aria-label="Require password on launch"]')).isEnabled(), false);
      await saveScreenshot(program, `protection-handler-${width}x${height}.png`);
    }

    // The patrol form's counters: 125 shows whole.
    await goTo(program, "/");
    await clickText(program, "📝 Add Activity");
    await driver.findElement(By.css('[data-testid="tile-patrol"]')).click();
    const counter = await seen(program, '[data-testid="counter-residence"] input', "the residence counter");
    await driver.executeScript(
      `const el = arguments[0]; Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, "125"); el.dispatchEvent(new Event("input", { bubbles: true }));`,
      counter,
    );
    const fits = await driver.executeScript(
      `const el = arguments[0]; const c = document.createElement("canvas").getContext("2d"); const s = getComputedStyle(el);
       c.font = s.font; const text = c.measureText(el.value).width;
       const room = el.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
       return { value: el.value, text, room, scrolled: el.scrollWidth > el.clientWidth };`,
      counter,
    );
    assert.equal(fits.value, "125");
    // Room for the digits beside the field's own spin buttons (about 16 pixels).
    assert.ok(fits.text + 16 <= fits.room && !fits.scrolled, JSON.stringify(fits));
    await saveScreenshot(program, "patrol-counter-125.png");
    await counter.sendKeys(Key.ESCAPE);
    await answerBox(program, true);
  });

  test("a fundraiser lands on Fundraising and reaches no operations screen; file sizes keep to one line", async () => {
    const { driver } = program;
    const funds = await becomeUser(program, "fran", "Funds-Pass-1");
    await waitFor(async () => (await pathname(program)) === "/fundraising", 10000, "the fundraising screen");
    const fundraiser = await invoke(program, "create_fundraiser", {
      token: funds,
      request: { fundraiser_name: "Spring Gala", fundraiser_type: "Gala", fundraiser_date: `${month}-20`, location: "Union Hall" },
    });
    const file = path.join(program.dir, "flyer.pdf");
    fs.writeFileSync(file, Buffer.alloc(5018, 1));
    await invoke(program, "upload_fundraiser_file", { token: funds, request: { fundraiser_id: fundraiser.id, title: "Event flyer for the spring gala and auction", file_path: file } });
    for (const [width, height] of SIZES) {
      await setViewport(program, width, height);
      for (const route of ["/", "/deployments", "/training", "/k9-training", "/training-sites", "/reports", "/offenses", `/team/${team.id}`, "/settings", "/diagnostics"]) {
        await goTo(program, route);
        await waitFor(async () => (await pathname(program)) === "/fundraising", 10000, `${route} to show Fundraising`);
        const text = await bodyText(program);
        for (const operations of ["Add Activity", "Push to Supervisor", "Team Stats", "Recent Activities"]) assert.ok(!text.includes(operations), `${operations} on ${route}`);
      }
      await seenText(program, "Spring Gala");
      await saveScreenshot(program, `fundraiser-landing-${width}x${height}.png`);
      await goTo(program, `/fundraising/${fundraiser.id}`);
      const size = await seen(program, '[data-testid="fundraiser-file"] [data-testid="file-size"]', "the file size");
      assert.equal(await size.getText(), "4.9 KB");
      assert.equal(await driver.executeScript("return arguments[0].getClientRects().length", size), 1, "4.9 KB on one line");
      await saveScreenshot(program, `fundraiser-file-card-${width}x${height}.png`);
    }
  });
});
