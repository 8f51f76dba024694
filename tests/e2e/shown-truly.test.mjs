// What the user sees is true, in the real program: a team's page lists the
// whole month however many newer records the unit has; a refused upload says
// why in its dialog; a stored UTF-8 text reads right in the viewer, whose
// window bears the name the user picked, whatever blanks end that name;
// number fields take what is typed.
import { test, describe, beforeEach, afterEach } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { By, Key } from "selenium-webdriver";
import { waitFor, saveScreenshot } from "./harness.mjs";
import { shownWindows } from "./display.mjs";
import { assertSeen, seen } from "./seen.mjs";
import { answerBox, click, clickText, fill, goTo, invoke, newTeam, setValue, signedIn, sql, start, texts, waitForText, writeFile } from "./steps.mjs";

const quoted = (text) => "'" + text.replaceAll("'", "''") + "'";

describe("what the user sees is true", () => {
  let program;
  beforeEach(async () => {
    program = await start();
  });
  afterEach(async () => {
    await program?.stop();
    program = null;
  });

  test("a team's page of a month older than the unit's newest 100 activities lists all of that month's deployments", async () => {
    const token = await signedIn(program);
    const team = await newTeam(program, token, "June Park", "Blaze");
    const other = await newTeam(program, token, "Omar Reyes", "Koda");
    const handler = sql(program, `SELECT handler_id FROM teams WHERE id = '${team.id}'`);
    const rows = [];
    const patrol = (id, teamId, date) =>
      `INSERT INTO patrol_searches (id, team_id, handler_id, activity_date, environment, locate, apprehension, created_at) VALUES ('${id}', '${teamId}', '${handler}', '${date}', 'yard', 1, 0, 'c');`;
    const track = (id, teamId, date, apprehension = 0) =>
      `INSERT INTO tracks (id, team_id, handler_id, activity_date, subject_type, locate, apprehension, created_at) VALUES ('${id}', '${teamId}', '${handler}', '${date}', 'suspect', 0, ${apprehension}, 'c');`;
    const detection = (id, teamId, date, alerts) =>
      `INSERT INTO detections (id, team_id, handler_id, activity_date, specialty, environment, alerts, alert_count, created_at) VALUES ('${id}', '${teamId}', '${handler}', '${date}', 'narcotics', 'vehicle', ${alerts ? 1 : 0}, ${alerts}, 'c');`;
    // June 2025: seven deployments of the team, its handler activity (no deployment), a day either side, and another team's.
    rows.push(patrol("june-p1", team.id, "2025-06-01T00:00"), patrol("june-p2", team.id, "2025-06-09T10:30"), patrol("june-p3", team.id, "2025-06-18T22:15"));
    rows.push(track("june-t1", team.id, "2025-06-05T07:00", 1), track("june-t2", team.id, "2025-06-30T23:59"));
    rows.push(detection("june-d1", team.id, "2025-06-12T13:00", 2), detection("june-d2", team.id, "2025-06-21T16:45", 0));
    rows.push(`INSERT INTO handler_activities (id, team_id, handler_id, activity_date, arrests, created_at) VALUES ('june-a', '${team.id}', '${handler}', '2025-06-15', 1, 'c');`);
    rows.push(patrol("may-last", team.id, "2025-05-31T23:59"), track("july-first", team.id, "2025-07-01T00:00"), patrol("june-other", other.id, "2025-06-10T09:00"));
    // 120 newer records of the unit, some of them the team's.
    for (let k = 0; k < 120; k++) rows.push((k % 2 ? track : patrol)(`new-${k}`, k % 3 ? other.id : team.id, `2026-0${1 + (k % 9)}-1${k % 10}T08:00`));
    sql(program, "BEGIN;" + rows.join("") + "COMMIT;");

    await goTo(program, `/team/${team.id}`);
    await waitFor(async () => (await program.driver.findElements(By.css('[data-testid="recent-deployments"]'))).length > 0, 15000, "the team page");
    await setValue(program, 'select[aria-label="Year"]', "2025");
    await setValue(program, 'select[aria-label="Month of the year"]', "6");
    await waitForText(program, "Live Deployment Statistics - June 2025");
    const count = await seen(program, '[data-testid="deployments-count"]', "the month's count");
    await waitFor(async () => (await count.getText()) === "7", 10000, "seven deployments counted");

    const listed = await program.driver.findElements(By.css('[data-testid="recent-deployments"] [data-testid="feed-entry"]'));
    assert.equal(listed.length, 7, "all seven listed");
    // Newest first; each one seen where it is listed.
    const kinds = [];
    for (const entry of listed) {
      await program.driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", entry);
      await assertSeen(program, entry, "a deployment of June");
      kinds.push(await entry.getAttribute("data-type"));
    }
    assert.deepEqual(kinds, ["track", "detection", "patrol", "detection", "patrol", "track", "patrol"]);
    await saveScreenshot(program, "team-month-whole.png");

    // The figures are made from the same records: 3 patrols + 2 tracks, 1 apprehension, 2 alerts, 2 detections.
    const tiles = await texts(program, '[data-testid="stat-tile"]');
    const tile = (name) => tiles.find((t) => t.endsWith(name));
    assert.equal(tile("Total Deployments"), "5Total Deployments");
    assert.equal(tile("Apprehensions"), "1Apprehensions");
    assert.equal(tile("Hits"), "2Hits");
    assert.equal(tile("Tracking"), "2Tracking");
    assert.equal(tile("Detection Searches"), "2Detection Searches");
  });

  test("an upload over the size limit says why in its dialog", async () => {
    const token = await signedIn(program);
    sql(program, "INSERT OR REPLACE INTO app_settings (key, value) VALUES ('file_size_limit_bytes', '100')");
    const gala = await invoke(program, "create_fundraiser", {
      token,
      request: { fundraiser_name: "Fall Gala", fundraiser_type: "Dinner", fundraiser_date: "2026-10-01", location: "Hall" },
    });
    const big = writeFile(path.join(program.dir, "picked", "Sponsor deck.pdf"), Buffer.alloc(1000, 7));
    await goTo(program, `/fundraising/${gala.id}`);
    await clickText(program, "Upload First File", { ms: 15000 });
    await fill(program, "#upload-title", "Sponsors");
    program.answerDialogs([big]);
    await click(program, "#upload-select");
    await waitForText(program, "1 file(s) selected:");
    await clickText(program, "Upload Files", { inDialog: true });
    const error = await seen(program, '[data-testid="upload-error"]', "the upload's failure");
    assert.match(await error.getText(), /^Sponsor deck\.pdf was not uploaded\. .*larger than (the limit of )?100 bytes/);
    await saveScreenshot(program, "upload-too-large.png");
    // The form is back, its title and choice kept, and nothing was attached.
    assert.equal(await program.driver.executeScript("return document.querySelector('#upload-title').value"), "Sponsors");
    await waitForText(program, "1 file(s) selected:");
    assert.equal(sql(program, `SELECT count(*) FROM fundraiser_files WHERE fundraiser_id = '${gala.id}'`), "0");
  });

  test("a stored UTF-8 text reads right in the viewer, whose window bears the picked name, also when the name ends in blanks", async () => {
    const token = await signedIn(program);
    const words = "Dvořák ✓ → Δ";
    // Some scanners and mail programs leave blanks at the end of a name: the file is still text.
    const addresses = [];
    for (const name of ["notes.txt ", "Dvořák notes.txt"]) {
      const picked = writeFile(path.join(program.dir, "picked", name), words + "\n");
      const gala = await invoke(program, "create_fundraiser", {
        token,
        request: { fundraiser_name: "Winter Concert", fundraiser_type: "Concert", fundraiser_date: "2026-12-01", location: "Hall" },
      });
      const stored = await invoke(program, "upload_fundraiser_file", { token, request: { fundraiser_id: gala.id, title: "Programme", file_path: picked } });
      await goTo(program, `/fundraising/${gala.id}`);
      const card = await waitFor(
        async () => (await program.driver.findElements(By.xpath(`//*[@data-testid="fundraiser-file"][contains(., ${JSON.stringify(name.trim())})]`)))[0],
        15000,
        "the file's card",
      );
      await program.driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", card);
      await card.findElement(By.xpath('.//button[normalize-space(.)="View"]')).click();
      try {
        await waitFor(() => shownWindows().find((w) => w.title.trim() === name.trim() && w.width >= 800 && w.height >= 600), 20000, "the viewer titled with the picked name");
      } catch (error) {
        throw new Error(`${name}: ${error.message}; windows: ${JSON.stringify(shownWindows())}; said: ${program.stderr().split("\n").filter((line) => /viewer/.test(line)).join(" | ")}`);
      }

      // The viewer's view and this one load stored files alike: the same address, read by the engine here.
      const address = await program.driver.executeScript("return window.__HALVERN__.convertFileSrc(arguments[0])", stored.file_path);
      const type = await program.driver.executeAsyncScript("const done = arguments[1]; fetch(arguments[0]).then((r) => done(r.headers.get('Content-Type')), (e) => done(String(e)))", address);
      assert.equal(type, "text/plain; charset=utf-8", name);
      addresses.push([name, address]);
    }
    for (const [name, address] of addresses) {
      await program.driver.get(address);
      const body = await waitFor(async () => (await program.driver.findElements(By.css("body pre, body")))[0], 10000, "the text");
      await waitFor(async () => (await body.getText()).trim() !== "", 10000, "the text drawn");
      assert.equal((await body.getText()).trim(), words, name);
      assert.equal(await program.driver.executeScript("return document.characterSet"), "UTF-8");
      await assertSeen(program, body, "the stored text");
      await saveScreenshot(program, `utf8-text-${name.trim().replace(/[^a-z]/gi, "-")}.png`);
    }
  });

  test("a stored copy whose name is not text opens by the name its listing shows", async () => {
    await signedIn(program);
    // Earlier versions kept the bytes of a picked name as they were: "Équipe.txt" in Latin-1.
    const folder = path.join(program.home, ".halvern", "halvern_files", "deployments", "latin1");
    fs.mkdirSync(folder, { recursive: true });
    fs.writeFileSync(Buffer.concat([Buffer.from(folder + "/"), Buffer.from([0xc9]), Buffer.from("quipe.txt")]), "Équipe notes\n");
    const listed = "./halvern_files/deployments/latin1/\uFFFDquipe.txt";
    const address = await program.driver.executeScript("return window.__HALVERN__.convertFileSrc(arguments[0])", listed);
    const answer = await program.driver.executeAsyncScript(
      "const done = arguments[1]; fetch(arguments[0]).then(async (r) => done([r.status, await r.text()]), (e) => done([0, String(e)]))",
      address,
    );
    assert.deepEqual(answer, [200, "Équipe notes\n"]);
  });

  test("a number field holding 0 takes what is typed", async () => {
    await signedIn(program);
    await goTo(program, "/");
    const cases = [
      { tile: "handler", field: "#handler-arrests", keys: "4", shown: "4" },
      { tile: "handler", field: "#handler-towed", keys: "12", shown: "12" },
      { tile: "patrol", field: 'input[aria-label="vehicle"]', keys: "3", shown: "3" },
    ];
    for (const c of cases) {
      await clickText(program, "📝 Add Activity");
      await click(program, `[data-testid="tile-${c.tile}"]`);
      const field = await seen(program, c.field, c.field);
      assert.equal(await field.getAttribute("value"), "0");
      await field.click();
      await field.sendKeys(Key.END, c.keys);
      await waitFor(async () => (await program.driver.executeScript("return document.querySelector(arguments[0]).value", c.field)) === c.shown, 5000, `${c.field} reads ${c.shown}`);
      await assertSeen(program, field, c.field);
      await clickText(program, "Cancel");
      await answerBox(program);
      await waitFor(async () => (await program.driver.findElements(By.css(c.field))).length === 0, 5000, "the form closed");
    }
  });
});
