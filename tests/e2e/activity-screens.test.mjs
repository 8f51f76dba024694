// The activity screens in the real program: the dashboard, the five entry
// forms with their media, the activity feed, team statistics with its PDF
// report and the team detail screen.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { By } from "selenium-webdriver";
import { waitFor, saveScreenshot, startWhenFree, clickText, click, setValue, goTo, answerBox, waitForText, bodyText } from "./harness.mjs";

async function chooseMonth(program, month) {
  const [year, number] = month.split("-");
  await setValue(program, 'select[aria-label="Year"]', String(Number(year)));
  await setValue(program, 'select[aria-label="Month of the year"]', String(Number(number)));
}

async function invoke(program, cmd, args = {}) {
  const answer = await program.inPage((c, a) => window.__HALVERN__.invoke(c, a), cmd, args);
  if (!answer.ok) throw new Error(`${cmd}: ${answer.value}`);
  return answer.value;
}

const token = (program) => program.driver.executeScript("return localStorage.getItem('halvern_token')");

async function signedIn(program) {
  await waitFor(async () => (await program.driver.findElements(By.css('[data-testid="user-block"]'))).length > 0, 15000, "the frame");
  return token(program);
}

function sql(program, statement) {
  return execFileSync("sqlite3", ["-cmd", ".timeout 5000", path.join(program.home, ".halvern", "handler.db"), statement], { encoding: "utf8" }).trim();
}

// What each element that `css` finds shows (the text of chart labels, which are drawn, not laid out).
async function texts(program, css) {
  return program.driver.executeScript("return [...document.querySelectorAll(arguments[0])].map((e) => (e.innerText ?? e.textContent).trim())", css);
}

// The window at its smallest: once the charts have followed it, nothing may stick out of the content area sideways.
async function atMinimumSize(program) {
  await program.driver.manage().window().setRect({ width: 1200, height: 700 });
  const overflow = () =>
    program.driver.executeScript(`const c = document.querySelector('[data-testid="content"]'); return c.scrollWidth - c.clientWidth;`);
  await waitFor(async () => (await program.driver.executeScript("return window.innerWidth")) <= 1200 && (await overflow()) <= 1, 10000, "the content to fit the small window").catch(
    async () => assert.fail(`the content sticks out by ${await overflow()} pixels`),
  );
}

async function createTeam(program, t, handler, k9, extra = {}) {
  return invoke(program, "create_team", {
    token: t,
    request: { handler_name: handler, k9_name: k9, username: handler.toLowerCase().replace(/\W/g, ""), password: "secret1", status: "active", ...extra },
  });
}

function writeFile(program, name, size) {
  const file = path.join(program.dir, "media", name);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, Buffer.alloc(size, 7));
  return file;
}

const cardValues = (program) => texts(program, '[data-testid="stat-value"]');

describe("the dashboard and the entry forms", () => {
  let program;
  let t;
  let team;
  before(async () => {
    program = await startWhenFree();
    t = await signedIn(program);
    team = await createTeam(program, t, "Ann Archer", "Rex", { specialties: ["narcotics"] });
  });
  after(async () => {
    await program?.stop();
  });

  test("the cards and charts show a seeded month and change with the month", async () => {
    const march = [
      ["log_patrol_search", { environment: ["residence"], environment_counts: { residence: 1 }, locate: true, guard_and_bark: false, surrender: false, apprehension: true }],
      ["log_track", { subject_type: "suspect", locate: true, apprehension: false, guard_and_bark: false, surrender: false }],
      ["log_track", { subject_type: "missing_person", locate: false, apprehension: false, guard_and_bark: false, surrender: false }],
      ["log_detection", { specialty: "narcotics", environment: ["residence"], quantity: 2, traffic_stop: false, search_warrant: false, alerts: true, alert_count: 2, contraband_located: true }],
    ];
    for (const [cmd, fields] of march) {
      await invoke(program, cmd, { token: t, request: { team_id: team.id, activity_date: "2026-03-10T09:30", ...fields } });
    }
    await invoke(program, "log_patrol_search", {
      token: t,
      request: { team_id: team.id, activity_date: "2026-02-14T08:00", environment: ["yard"], environment_counts: { yard: 1 }, locate: false, guard_and_bark: false, surrender: false, apprehension: false },
    });
    await invoke(program, "create_k9_training_log", {
      token: t,
      request: { team_id: team.id, training_date: "2026-03-12", training_types: ["obedience"], performance_rating: "good", duration_minutes: 90 },
    });

    await goTo(program, "/");
    await waitForText(program, "Handler Dashboard");
    await waitForText(program, "Your operations overview");
    await chooseMonth(program, "2026-03");
    await waitFor(async () => (await cardValues(program))[0] === "3", 10000, "March's deployments");
    assert.deepEqual(await cardValues(program), ["3", "100.0%", "1", "100.0%", "50.0%", "2"]);
    assert.match((await texts(program, '[data-testid="snapshot-title"]'))[0], /March 2026/);
    // Tracks, patrol and detections each get a bar; the ring has the one location.
    await waitFor(async () => (await program.driver.findElements(By.css('[data-testid="snapshot-chart"] .recharts-bar-rectangle'))).length === 3, 5000, "three bars");
    assert.match((await texts(program, '[data-testid="locations-legend"] li'))[0], /Residence\s*1 \(100%\)/);
    assert.deepEqual(await texts(program, '[data-testid="callouts-sum"]'), ["1"]);
    assert.match((await texts(program, '[data-testid="patrol-outcomes"]'))[0], /Locates\s*2\s*Apprehensions\s*1\s*Surrenders\s*0\s*Guard & Bark\s*0/);
    const recentInMarch = await texts(program, '[data-testid="feed-entry"]');
    assert.equal(recentInMarch.length, 5);
    await atMinimumSize(program);
    await saveScreenshot(program, "activity-dashboard.png");

    await chooseMonth(program, "2026-02");
    await waitFor(async () => (await cardValues(program))[0] === "1", 10000, "February's deployments");
    assert.deepEqual(await cardValues(program), ["1", "0.0%", "0", "0.0%", "0.0%", "0"]);
    await waitForText(program, "No detection callouts yet");
    assert.match((await texts(program, '[data-testid="snapshot-title"]'))[0], /February 2026/);
    assert.deepEqual(await texts(program, '[data-testid="feed-entry"]'), recentInMarch);

    await chooseMonth(program, "2025-02");
    await waitForText(program, "No activity logged this month");
    assert.deepEqual(await cardValues(program), ["0", "0.0%", "0", "0.0%", "0.0%", "0"]);
  });

  test("each form logs its record, which appears in the feed with its media", async () => {
    await goTo(program, "/");
    await waitForText(program, "Handler Dashboard");
    const forms = [
      {
        tile: "patrol",
        fill: async () => {
          await click(program, 'button[aria-label="More residence"]');
          await click(program, 'button[aria-label="More residence"]');
          await click(program, 'button[aria-label="More yard"]');
          await clickText(program, "YES");
          await click(program, "[data-testid=patrol-form] input[type=checkbox]");
        },
        file: ["scene.MOV", 20_001],
        submit: "Log Patrol Search",
        success: "Activity logged successfully!",
        summary: "residence, yard - Locate: Yes",
        media: { file_type: "video/quicktime", is_video: true },
      },
      {
        tile: "track",
        fill: async () => {
          await clickText(program, "Suspect");
          await clickText(program, "YES");
        },
        file: ["track.jpg", 3_333],
        submit: "Log Track",
        success: "Track logged successfully!",
        summary: "Suspect - Locate: Yes",
        media: { file_type: "image/jpeg", is_video: false },
      },
      {
        tile: "detection",
        fill: async () => {
          await click(program, 'button[aria-label="More vehicle"]');
          await click(program, "[data-testid=detection-form] input[type=checkbox]");
          await clickText(program, "NO");
        },
        file: ["car.png", 4_096],
        submit: "Log Detection",
        success: "Detection logged successfully!",
        summary: "narcotics - 1 searches, No alerts",
        media: { file_type: "image/png", is_video: false },
      },
      {
        tile: "handler",
        fill: async () => {
          await setValue(program, "#handler-arrests", "2");
          await setValue(program, "#handler-towed", "1");
        },
        file: ["booking.jpg", 777],
        submit: "Log Activity",
        success: "Handler activity logged successfully!",
        summary: "2 arrests, 1 vehicles towed",
        media: { file_type: "image/jpg", is_video: false },
      },
      {
        tile: "protection",
        fill: async () => {
          await setValue(program, "#incident-description", "Suspect charged the handler; K9 held the bite");
        },
        file: ["bodycam.mp4", 65_536],
        submit: "Log Incident",
        success: "Handler protection incident logged successfully!",
        summary: "Suspect charged the handler; K9 held the bite",
        media: { file_type: "video/mp4", is_video: true },
      },
    ];
    for (const form of forms) {
      await clickText(program, "📝 Add Activity");
      await click(program, `[data-testid="tile-${form.tile}"]`);
      await waitFor(async () => (await program.driver.findElements(By.css(`[data-testid="${form.tile}-form"]`))).length > 0, 5000, form.tile);
      // The supervisor's one team is chosen, and can still be changed.
      await waitFor(async () => (await program.driver.executeScript("return document.querySelector('#activity-team').value")) === team.id, 5000, "the team");
      assert.equal(await program.driver.executeScript("return document.querySelector('#activity-team').disabled"), false);
      await setValue(program, "#activity-date", "2026-11-20T14:05");
      if (form.tile !== "handler") await setValue(program, "#activity-case", "C-" + form.tile);
      await form.fill();
      const [name, size] = form.file;
      program.answerDialogs([writeFile(program, name, size)]);
      await click(program, '[data-testid="media-drop"]');
      await waitFor(async () => (await texts(program, '[data-testid="media-list"] li')).includes(name), 10000, name);
      if (form.tile === "patrol") {
        await program.driver.executeScript("document.querySelector('#activity-team').scrollIntoView({ block: 'center' })");
        await saveScreenshot(program, "activity-entry-form.png");
      }
      await clickText(program, form.submit);
      assert.equal(await answerBox(program), form.success);
      await waitFor(async () => (await texts(program, '[data-testid="feed-summary"]')).includes(form.summary), 10000, form.summary);

      const feed = await invoke(program, "get_recent_activities", { token: t, limit: 50 });
      const entry = feed.find((e) => e.type === form.tile && e.activity_date === "2026-11-20T14:05");
      assert.ok(entry, `the ${form.tile} entry`);
      if (form.tile !== "handler") assert.equal(entry.case_number, "C-" + form.tile);
      const media = await invoke(program, "get_activity_media", { token: t, activityType: form.tile, activityId: entry.id });
      assert.equal(media.length, 1);
      assert.deepEqual(
        { file_name: media[0].file_name, file_size: media[0].file_size, file_type: media[0].file_type, is_video: media[0].is_video },
        { file_name: name, file_size: size, ...form.media },
      );
    }
    const detection = (await invoke(program, "get_recent_activities", { token: t, limit: 50 })).find((e) => e.type === "detection" && e.activity_date === "2026-11-20T14:05");
    assert.equal(detection.specialty, "narcotics");
  });

  test("a form shows its check, and a failed upload is retried without logging twice", async () => {
    await goTo(program, "/");
    await clickText(program, "📝 Add Activity");
    await click(program, '[data-testid="tile-patrol"]');
    await clickText(program, "YES");
    await clickText(program, "Log Patrol Search");
    await waitForText(program, "Team, date/time, at least one area searched, and locate status are required");
    await click(program, 'button[aria-label="More vehicle"]');
    await setValue(program, "#activity-date", "2026-10-01T06:00");

    // The file goes away between choosing and saving: the record is logged, the upload fails.
    const first = writeFile(program, "gone.jpg", 100);
    const second = writeFile(program, "kept.png", 2_500);
    program.answerDialogs([first, second]);
    await click(program, '[data-testid="media-drop"]');
    await waitForText(program, "kept.png");
    fs.rmSync(first);
    await clickText(program, "Log Patrol Search");
    await waitForText(program, "Could not read the file gone.jpg");
    const logged = () => Number(sql(program, "SELECT count(*) FROM patrol_searches WHERE activity_date = '2026-10-01T06:00'"));
    assert.equal(logged(), 1);

    // Put back and saved again: the same record gets both files, and no second record appears.
    fs.writeFileSync(first, Buffer.alloc(100, 1));
    await clickText(program, "Log Patrol Search");
    assert.equal(await answerBox(program), "Activity logged successfully!");
    assert.equal(logged(), 1);
    const id = sql(program, "SELECT id FROM patrol_searches WHERE activity_date = '2026-10-01T06:00'");
    assert.equal(sql(program, `SELECT group_concat(file_name || ':' || file_size, ' ') FROM (SELECT * FROM activity_media WHERE activity_id = '${id}' ORDER BY file_name)`), "gone.jpg:100 kept.png:2500");
  });

  test("an edit from the feed corrects the record without a new one", async () => {
    await goTo(program, "/");
    await waitFor(async () => (await texts(program, '[data-testid="feed-summary"]')).includes("2 arrests, 1 vehicles towed"), 10000, "the handler entry");
    const before = Number(sql(program, "SELECT count(*) FROM handler_activities"));
    const index = (await texts(program, '[data-testid="feed-summary"]')).indexOf("2 arrests, 1 vehicles towed");
    const edits = await program.driver.findElements(By.css('[data-testid="feed-entry"] button[title="Edit activity"]'));
    await edits[index].click();
    await waitForText(program, "Edit Handler Activity");
    assert.equal(await program.driver.executeScript("return document.querySelector('#handler-arrests').value"), "2");
    // Closing without saving, then opening again, opens the form again.
    await clickText(program, "Cancel");
    await (await program.driver.findElements(By.css('[data-testid="feed-entry"] button[title="Edit activity"]')))[index].click();
    await waitForText(program, "Edit Handler Activity");
    await setValue(program, "#handler-arrests", "0");
    await setValue(program, "#handler-cases", "3");
    await clickText(program, "Update Activity");
    assert.equal(await answerBox(program), "Handler activity updated successfully!");
    await waitFor(async () => (await texts(program, '[data-testid="feed-summary"]')).includes("3 cases, 1 vehicles towed"), 10000, "the corrected entry");
    assert.equal(Number(sql(program, "SELECT count(*) FROM handler_activities")), before);

    // A detection corrected from the feed keeps its stored legal context.
    const detectionIndex = (await texts(program, '[data-testid="feed-summary"]')).indexOf("narcotics - 1 searches, No alerts");
    await (await program.driver.findElements(By.css('[data-testid="feed-entry"] button[title="Edit activity"]')))[detectionIndex].click();
    await waitForText(program, "Edit Detection");
    assert.equal(await program.driver.executeScript("return document.querySelector('input[aria-label=vehicle]').value"), "1");
    assert.equal(await program.driver.executeScript("return [...document.querySelectorAll('[data-testid=detection-form] input[type=checkbox]')].map((c) => c.checked).join()"), "true,false");
    await click(program, 'button[aria-label="More business"]');
    await clickText(program, "Update Detection");
    assert.equal(await answerBox(program), "Detection updated successfully!");
    await waitFor(async () => (await texts(program, '[data-testid="feed-summary"]')).includes("narcotics - 2 searches, No alerts"), 10000, "the corrected detection");
    assert.equal(sql(program, "SELECT traffic_stop || search_warrant || environment FROM detections WHERE activity_date = '2026-11-20T14:05'"), "10business,vehicle");

    // No command deletes a field activity, so the feed offers no delete.
    assert.equal((await program.driver.findElements(By.css('button[title="Delete activity"]'))).length, 0);
  });

  test("Add Training logs a daily session for the first team, with the areas in the order chosen", async () => {
    await goTo(program, "/");
    await clickText(program, "Add Training");
    await waitForText(program, "Choose a training entry type");
    await (await program.driver.findElement(By.xpath('//button[.//span[normalize-space(.)="Daily Training"]]'))).click();
    await waitFor(async () => (await program.driver.executeScript("return document.querySelector('#daily-team').value")) === team.id, 10000, "the first team chosen");
    await clickText(program, "Detection");
    await clickText(program, "Obedience");
    await setValue(program, "#daily-minutes", "45");
    await clickText(program, "Save Training");
    await waitFor(async () => !(await bodyText(program)).includes("Daily training — quick log"), 10000, "the dialog to close");
    assert.equal(
      sql(program, "SELECT team_id || '|' || training_types || '|' || performance_rating || '|' || duration_minutes FROM k9_training_logs WHERE performance_rating = 'Pass'"),
      `${team.id}|Detection,Obedience|Pass|45`,
    );
  });
});

describe("the dashboard's task panel", () => {
  let program;
  before(async () => {
    program = await startWhenFree();
    await signedIn(program);
  });
  after(async () => {
    await program?.stop();
  });

  test("a task keeps its page-side priority and time across a reload, and ticks done", async () => {
    await waitForText(program, "Handler Dashboard");
    await waitForText(program, "No tasks yet");
    await clickText(program, "Add Task");
    await waitFor(async () => (await program.driver.findElements(By.css('[data-testid="add-task-dialog"]'))).length > 0, 5000, "the dialog");
    await setValue(program, "#task-title", "   ");
    await click(program, '[data-testid="add-task-dialog"] button[type=submit]');
    await waitForText(program, "Task title and due date are required");
    await setValue(program, "#task-title", "  Review search warrant  ");
    await setValue(program, "#task-date", "2026-12-24");
    await setValue(program, "#task-time", "14:30");
    await setValue(program, "#task-priority", "high");
    await click(program, '[data-testid="add-task-dialog"] button[type=submit]');
    await waitFor(async () => (await texts(program, '[data-testid="task-card"]')).length === 1, 10000, "the task");
    await program.driver.navigate().refresh();
    await waitFor(async () => (await texts(program, '[data-testid="task-card"]')).length === 1, 15000, "the task after the reload");
    const [card] = await texts(program, '[data-testid="task-card"]');
    assert.match(card, /Review search warrant[\s\S]*High[\s\S]*Dec 24, 2026 · 14:30/);
    assert.equal(sql(program, "SELECT title || '|' || due_date FROM tasks"), "Review search warrant|2026-12-24");
    await click(program, '[data-testid="task-card"] button[title="Toggle complete"]');
    await waitForText(program, "1 completed");
    assert.equal(sql(program, "SELECT is_completed FROM tasks"), "1");
  });
});

describe("team statistics and team detail, west of UTC", () => {
  let program;
  let t;
  let team;
  before(async () => {
    program = await startWhenFree(undefined, { timeZone: "America/Los_Angeles" });
    t = await signedIn(program);
    team = await createTeam(program, t, "Ben Baker", "Kaiser");
    await createTeam(program, t, "Cara Cole", "Luna", { status: "retired" });
    const log = (cmd, date, fields) => invoke(program, cmd, { token: t, request: { team_id: team.id, activity_date: date, ...fields } });
    const patrol = { environment: ["business"], environment_counts: { business: 2 }, locate: true, guard_and_bark: true, surrender: false, apprehension: true };
    await log("log_patrol_search", "2026-03-31T23:59", patrol);
    await log("log_patrol_search", "2026-03-01T00:00", { ...patrol, locate: false, guard_and_bark: false, apprehension: false });
    await log("log_track", "2026-04-01T00:00", { subject_type: "suspect", locate: false, apprehension: false, guard_and_bark: false, surrender: false });
    await log("log_detection", "2026-03-15T12:00", { specialty: "explosives", environment: ["vehicle"], quantity: 3, traffic_stop: true, search_warrant: false, alerts: true, alert_count: 1, contraband_located: true });
    await log("log_handler_activity", "2026-03-20T10:00", { arrests: 4, cases_taken: 1, citations_issued: 2, vehicles_towed: 0 });
    await invoke(program, "create_training_log", {
      token: t,
      request: { training_type: "tracking", training_date: "2026-03-31", duration_minutes: 125, description: "Night track in the river park" },
    });
    await invoke(program, "create_training_log", {
      token: t,
      request: { training_type: "obedience", training_date: "2026-04-01", duration_minutes: 30, description: "Not in March" },
    });
  });
  after(async () => {
    await program?.stop();
  });

  test("team statistics show the month and its PDF report holds the tables and charts", async () => {
    await goTo(program, "/deployments");
    await waitForText(program, "Deployment, detection & handler performance dashboard");
    await chooseMonth(program, "2026-03");
    await waitForText(program, "Per-team performance for March 2026");
    await waitFor(async () => (await texts(program, '[data-testid="headline-value"]'))[0] === "3", 10000, "March's figures");
    assert.deepEqual(await texts(program, '[data-testid="headline-value"]'), ["3", "100.0%", "100.0%", "0h 0m"]);
    // Only the active team has a row; its training shows 0, as team figures count none.
    const rows = await texts(program, '[data-testid="team-row"]');
    assert.equal(rows.length, 1);
    assert.match(rows[0], /Kaiser\s*Ben Baker\s*2\s*1\s*0\s*1\s*0/);
    assert.match(await bodyText(program), /Per-team performance for March 2026/);
    // The trend's last point is March, whatever the zone.
    const ticks = async () => (await texts(program, '[data-testid="trend-chart"] .recharts-cartesian-axis-tick-value')).filter((t) => !/^\d+$/.test(t));
    await waitFor(async () => (await ticks()).length > 0, 10000, "the trend's month labels");
    assert.equal((await ticks()).at(-1), "Mar");
    assert.match((await texts(program, '[data-testid="handler-tiles"]'))[0], /4\s*Arrests\s*2\s*Citations\s*1\s*Cases Taken\s*0\s*Vehicles Towed\s*0\s*Protection/);
    // The panel at the foot shows the records logged today, not made-up ones.
    const recent = await texts(program, '[data-testid="recent-entry"]');
    assert.equal(recent.length, 5);
    assert.ok(recent.every((r) => /Just now|minutes ago/.test(r)));
    await atMinimumSize(program);
    await saveScreenshot(program, "activity-team-stats.png");

    const target = path.join(program.dir, "Team_Stats_March_2026.pdf");
    program.answerDialogs(target);
    await clickText(program, "PDF Report");
    await waitFor(() => fs.existsSync(target) && fs.statSync(target).size > 0, 30000, "the report");
    await waitFor(async () => (await texts(program, "button")).includes("PDF Report"), 10000, "the build to end");
    const text = execFileSync("pdftotext", ["-layout", target, "-"], { encoding: "utf8" });
    for (const expected of ["K9 OPERATIONS", "Team Stats Report", "March 2026", "Handler: ", "Generated ", "Total Deployments", "Patrol & Tracking", "Metric", "Value", "Guard & Bark", "Detection", "Vehicle Environment", "Handler Stats", "Protection Incidents", "12-Month Deployment Trend", "Outcomes Over Time", "Deployment Mix", "Daily Activity", "Patrol & Tracking Outcomes", "Project Halvern — V9 Ozeviraraz Izidu"]) {
      assert.ok(text.includes(expected), `the report holds ${expected}`);
    }
    assert.match(text, /Arrests\s+4/);
    const pages = Number(/Pages:\s+(\d+)/.exec(execFileSync("pdfinfo", [target], { encoding: "utf8" }))[1]);
    assert.ok(pages >= 2, `${pages} pages`);
    assert.ok(text.includes(`Page ${pages} of ${pages}`));
    // Five chart pictures, one a chart.
    const images = execFileSync("pdfimages", ["-list", target], { encoding: "utf8" }).trim().split("\n").slice(2);
    assert.equal(images.length, 5);
  });

  test("team detail keeps the month's boundaries in the local calendar", async () => {
    await goTo(program, `/team/${team.id}`);
    await waitForText(program, "Team Dashboard");
    await chooseMonth(program, "2026-03");
    await waitForText(program, "Live Deployment Statistics - March 2026");
    await waitFor(async () => (await texts(program, '[data-testid="deployments-count"]'))[0] === "3", 10000, "March's deployments");
    const summaries = await texts(program, '[data-testid="recent-deployments"] [data-testid="feed-summary"]');
    assert.deepEqual(summaries, ["business - Locate: Yes, Apprehension", "explosives - 3 searches, 1 alerts, Contraband found", "business - Locate: No"]);
    const tiles = await texts(program, '[data-testid="stat-tile"]');
    assert.equal(tiles.length, 13);
    assert.match(tiles[0], /^2\s*Total Deployments$/);
    assert.match(tiles[1], /^0\s*Suspect Located$/);
    assert.match(tiles[4], /^1\s*Hits$/);
    await waitForText(program, "Training Documentation - March 2026");
    const sessions = await texts(program, '[data-testid="training-session"]');
    assert.equal(sessions.length, 1);
    assert.match(sessions[0], /TRACKING[\s\S]*2h 5m[\s\S]*Night track in the river park/);
    assert.match(await bodyText(program), /1 sessions logged/);

    await chooseMonth(program, "2026-04");
    await waitForText(program, "Live Deployment Statistics - April 2026");
    await waitFor(async () => (await texts(program, '[data-testid="deployments-count"]'))[0] === "1", 10000, "April's deployment");
    assert.deepEqual(await texts(program, '[data-testid="recent-deployments"] [data-testid="feed-summary"]'), ["Suspect - Locate: No"]);
    assert.match((await texts(program, '[data-testid="training-session"]'))[0] ?? "", /Not in March/);
    await atMinimumSize(program);
    await saveScreenshot(program, "activity-team-detail.png");

    await goTo(program, "/team/no-such-team");
    await waitForText(program, "Team not found");
  });
});
