// The training screens in the real program: the month's K9 training logs with
// their counts, filters and CSV export, the CSV import with its template,
// Quick Entry through scanned documents, and the annual certifications with
// their expiry counts and PDF summary.
import { test, describe, beforeEach, afterEach } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { By } from "selenium-webdriver";
import { saveScreenshot, waitFor } from "./harness.mjs";
import { assertSeen, seen } from "./seen.mjs";
import {
  answerBox,
  bodyText,
  chooseFile,
  click,
  clickText,
  downloadNames,
  fill,
  goTo,
  invoke,
  newTeam,
  recordDownloadNames,
  savedFile,
  setValue,
  signedIn,
  sql,
  start,
  texts,
  waitForText,
  writeFile,
} from "./steps.mjs";

const pad = (n) => String(n).padStart(2, "0");
const localDay = (date) => `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;

describe("training screens", () => {
  let program;
  beforeEach(async () => {
    program = await start();
  });
  afterEach(async () => {
    await program?.stop();
    program = null;
  });

  test("K9 training logs: the month's counts, the team filter, the CSV export's exact bytes, and delete", async () => {
    const token = await signedIn(program);
    const ann = await newTeam(program, token, "Ann Lee", "Rex");
    const bo = await newTeam(program, token, "Bo Diaz", "Max");
    const old = await newTeam(program, token, "Old Hand", "Dusty", "retired");
    const log = (team, training_date, performance_rating, extra = {}) =>
      invoke(program, "create_k9_training_log", { token, request: { team_id: team.id, training_date, performance_rating, training_types: ["Tracking"], ...extra } });
    await log(ann, "2026-03-02T09:15", "Pass", {
      training_types: ["Tracking", " Apprehension"],
      scenario_description: "Urban track, 200 yd",
      trainer_name: "Sgt. Lee",
      duration_minutes: 45,
      weather_conditions: "Rain",
      temperature: "50F",
      notes: 'Dog "locked on" early',
    });
    await log(bo, "2026-03-10T14:00", "Pass", { duration_minutes: 0 });
    await log(ann, "2026-03-15", "Needs Work", { areas_for_improvement: "Pace", remediation_notes: "Drills weekly" });
    await log(bo, "2026-03-31T23:30", "Fail");
    await log(old, "2026-03-20T08:00", "Fail");
    await log(ann, "2026-04-01", "Pass");

    await goTo(program, "/k9-training");
    await waitForText(program, "Manage and review K9 training records for liability protection");
    await setValue(program, "#log-month", "2026-03");
    await waitForText(program, "Training Records - March 2026");
    const cards = () => texts(program, '[data-testid="training-log"]');
    await waitFor(async () => (await cards()).length === 5, 10000, "five logs");
    const count = async (label) => (await texts(program, `[data-testid="count-${label}"]`))[0];
    assert.equal(await count("Total Sessions"), "Total Sessions5");
    assert.equal(await count("Passed"), "Passed240%");
    assert.equal(await count("Needs Work"), "Needs Work120%");
    assert.equal(await count("Failed"), "Failed240%");
    // Newest first, as the back end gives them; a retired team's log is an unknown team's.
    assert.deepEqual(await texts(program, '[data-testid="log-team"]'), ["Bo Diaz & Max", "Unknown Team", "Ann Lee & Rex", "Bo Diaz & Max", "Ann Lee & Rex"]);
    const dates = (await texts(program, '[data-testid="log-date"]')).map((d) => d.replace(/\s/g, " "));
    assert.deepEqual(dates, ["Mar 31, 2026, 11:30 PM", "Mar 20, 2026, 8:00 AM", "Mar 15, 2026, 12:00 AM", "Mar 10, 2026, 2:00 PM", "Mar 2, 2026, 9:15 AM"]);
    const first = (await cards())[4];
    for (const part of ["Trainer: Sgt. Lee", "Duration: 45 min", "Weather: Rain", "Temp: 50F", "Urban track, 200 yd"]) {
      assert.ok(first.includes(part), `${part} in ${first}`);
    }
    assert.ok(!(await cards())[3].includes("Duration:"), "a zero duration is not shown");
    assert.ok((await cards())[2].includes("Improvement Needed: Pace") && (await cards())[2].includes("Remediation: Drills weekly"));
    const chips = await program.driver.executeScript(
      "return [...document.querySelectorAll('[data-testid=\"training-log\"]')].pop().querySelectorAll('[data-testid=\"log-type\"]').length",
    );
    assert.equal(chips, 2);
    await saveScreenshot(program, "k9-training-logs.png");

    // The export of the month, byte for byte, under the month's name.
    await recordDownloadNames(program);
    const csv = path.join(program.dir, "logs.csv");
    program.answerDialogs(csv);
    await clickText(program, "Export CSV");
    const expected = [
      "Team,Date,Training Types,Scenario,Performance,Skills,Improvements,Remediation,Trainer,Duration,Weather,Notes",
      '"Bo Diaz & Max","2026-03-31T23:30","Tracking","","Fail","","","","","","",""',
      '"Unknown Team","2026-03-20T08:00","Tracking","","Fail","","","","","","",""',
      '"Ann Lee & Rex","2026-03-15","Tracking","","Needs Work","","Pace","Drills weekly","","","",""',
      '"Bo Diaz & Max","2026-03-10T14:00","Tracking","","Pass","","","","","","",""',
      '"Ann Lee & Rex","2026-03-02T09:15","Tracking, Apprehension","Urban track, 200 yd","Pass","","","","Sgt. Lee","45","Rain","Dog ""locked on"" early"',
    ].join("\n");
    assert.equal((await savedFile(csv, "the CSV export")).toString("utf8"), expected);
    assert.deepEqual(await downloadNames(program), ["K9_Training_Logs_2026-03.csv"]);

    // One team: the list reloads with that team's logs alone.
    await setValue(program, "#log-team-filter", ann.id);
    await waitFor(async () => (await cards()).length === 2, 10000, "Ann's two logs");
    await setValue(program, "#log-team-filter", "all");
    await waitFor(async () => (await cards()).length === 5, 10000, "all five logs");

    // The supervisor deletes after confirming; refusing sends nothing.
    const deleteButtons = () => program.driver.findElements(By.css('[data-testid="training-log"] button[title="Delete"]'));
    await (await deleteButtons())[0].click();
    assert.equal(await answerBox(program, false), "Are you sure you want to delete this training log?");
    assert.equal(sql(program, "SELECT count(*) FROM k9_training_logs"), "6");
    await (await deleteButtons())[0].click();
    await answerBox(program);
    await waitFor(async () => (await cards()).length === 4, 10000, "four logs");
    assert.equal(sql(program, "SELECT count(*) FROM k9_training_logs WHERE training_date = '2026-03-31T23:30'"), "0");

    // Another month without logs.
    await setValue(program, "#log-month", "2025-11");
    await waitForText(program, "No Training Logs");
    await waitForText(program, "Import training records using CSV or Quick Entry");
    assert.equal(await program.driver.findElement(By.xpath('//button[normalize-space(.)="Export CSV"]')).isEnabled(), false);
  });

  test("Training & Compliance: the CSV template and its import with the result counts, and Quick Entry through three documents", async () => {
    const token = await signedIn(program);
    const reyes = await newTeam(program, token, "Officer Reyes", "Rex");
    const lee = await newTeam(program, token, "Ann Lee", "Max");
    await goTo(program, "/training");
    await waitForText(program, "K9 training logs and handler professional development");
    await clickText(program, "Handler Training");
    await waitForText(program, "Handler Training Coming Soon");
    await clickText(program, "K9 Training Logs");
    await waitForText(program, "Training Records - ");

    await recordDownloadNames(program);
    await clickText(program, "Import CSV");
    await waitForText(program, "Upload CSV file with K9 training data");
    const templatePath = path.join(program.dir, "template.csv");
    program.answerDialogs(templatePath);
    await clickText(program, "Download Template", { inDialog: true });
    const template = (await savedFile(templatePath, "the template")).toString("utf8");
    const lines = template.split("\n");
    assert.equal(lines.length, 3);
    assert.equal(lines[2], "");
    assert.equal(
      lines[0],
      "Team Name,Training Date,Training Site,Training Types,Scenario Description,Performance Rating,Skills Demonstrated,Areas for Improvement,Remediation Notes,Trainer Name,Trainer Organization,Duration (minutes),Weather,Temperature,Notes,Document File",
    );
    assert.match(lines[1], /^Officer Reyes & Rex,2026-01-22,Main Training Facility,"Tracking,Apprehension",Urban track 200 yards with multiple turns,Pass,Excellent scent work and focus,None,None,[^,]+,K9 Training Services,120,Clear,65F,Dog showed great improvement,scan_001\.pdf$/);
    assert.deepEqual(await downloadNames(program), ["K9_Training_Template.csv"]);

    // The template's row, a quoted row, and two that are refused.
    const csv =
      template +
      '\nMax,2026-01-23,,"Obedience, Agility","Yard ""B"", north",,,,,,,30,,,"two\nlines",\n' +
      "Ann Lee & Max,2026-01-24,,Tracking,,pass\n" +
      "Nobody & Ghost,2026-01-25,,Tracking,,Fail\n";
    await chooseFile(program, "#csv-file", "logs.csv", csv, "text/csv");
    await waitForText(program, "Preview (4 records)");
    assert.deepEqual((await texts(program, '[data-testid="csv-preview"] tbody tr'))[1], "Max2026-01-23Obedience, Agility");
    await clickText(program, "Import 4 Records", { inDialog: true });
    await waitForText(program, "Import Completed with Errors");
    const result = (await texts(program, '[data-testid="csv-result"]'))[0];
    assert.ok(result.includes("Imported: 2 | Failed: 2"), result);
    assert.ok(result.includes("Invalid performance rating for Ann Lee & Max: pass"), result);
    assert.ok(result.includes("Team not found: Nobody & Ghost"), result);
    assert.equal(
      sql(program, "SELECT team_id = '" + reyes.id + "', training_types, performance_rating, duration_minutes, temperature FROM k9_training_logs WHERE training_date = '2026-01-22'"),
      "1|Tracking,Apprehension|Pass|120|65F",
    );
    assert.equal(
      sql(program, "SELECT team_id = '" + lee.id + "', training_types, scenario_description, notes, performance_rating FROM k9_training_logs WHERE training_date = '2026-01-23'"),
      '1|Obedience,Agility|Yard "B", north|two\nlines|Pass',
    );
    await saveScreenshot(program, "training-csv-import.png");
    await clickText(program, "Close", { inDialog: true });

    // Quick Entry: three documents, the second skipped; the trainer stays from one saved log to the next.
    const docs = ["form-1.pdf", "photo-2.png", "form-3.JPG"].map((name) => {
      const file = path.join(program.dir, "scans", name);
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(file, name);
      return file;
    });
    await clickText(program, "Quick Entry");
    await waitForText(program, "Upload scanned documents and enter data");
    program.answerDialogs(docs);
    await clickText(program, "Select Documents", { inDialog: true });
    await waitForText(program, "Document 1 of 3");
    await setValue(program, "#qe-team", lee.id);
    await (await program.driver.findElement(By.xpath('//label[normalize-space(.)="Building Search"]/input'))).click();
    await clickText(program, "Needs Work", { inDialog: true });
    await fill(program, "#qe-trainer", "Sgt. Dana Miller");
    await fill(program, "#qe-improve", "Slow on stairs");
    await clickText(program, "Save & Next", { inDialog: true });
    await waitForText(program, "Document 2 of 3");
    assert.equal(await program.driver.findElement(By.css("#qe-trainer")).getAttribute("value"), "Sgt. Dana Miller");
    assert.equal(await program.driver.findElement(By.css("#qe-team")).getAttribute("value"), "");
    await clickText(program, "Skip This Document", { inDialog: true });
    await waitForText(program, "Document 3 of 3");
    assert.equal(await program.driver.findElement(By.css("#qe-trainer")).getAttribute("value"), "");
    await setValue(program, "#qe-team", reyes.id);
    await (await program.driver.findElement(By.xpath('//label[normalize-space(.)="Tracking"]/input'))).click();
    await clickText(program, "Pass", { inDialog: true });
    await clickText(program, "Save & Finish", { inDialog: true });
    // The count stays in front of the user until they close the dialog.
    const quickResult = await waitFor(async () => (await program.driver.findElements(By.css('[data-testid="quick-entry-result"]')))[0], 10000, "the result");
    await assertSeen(program, quickResult, "the Quick Entry result");
    assert.equal(await quickResult.getText(), "Successfully imported 2 training records!");
    await saveScreenshot(program, "quick-entry-result.png");
    await clickText(program, "Close", { inDialog: true });
    await waitFor(async () => !(await bodyText(program)).includes("Quick Entry - Training Records"), 10000, "the dialog to close");
    // Each log holds its document, copied under its own name into the log's folder of the file store (an
    // absolute path): a PDF as a document, a picture as a photo.
    const saved = sql(
      program,
      "SELECT id || '|' || training_types || '|' || performance_rating || '|' || coalesce(trainer_name, '') || '|' || coalesce(document_files, '') || '|' || coalesce(photo_files, '') FROM k9_training_logs WHERE training_date LIKE '____-__-__T__:__' ORDER BY training_types",
    ).split("\n").map((line) => line.split("|"));
    assert.deepEqual(saved.map((fields) => fields.slice(1, 4)), [["Building Search", "Needs Work", "Sgt. Dana Miller"], ["Tracking", "Pass", ""]]);
    for (const [k, [id, , , , documentFiles, photoFiles]] of saved.entries()) {
      const [kept, empty, original] = k === 0 ? [documentFiles, photoFiles, docs[0]] : [photoFiles, documentFiles, docs[2]];
      assert.equal(empty, "");
      assert.equal(kept, `./halvern_files/trainings/${id}/${path.basename(original)}`);
      assert.equal(fs.readFileSync(path.join(program.home, ".halvern", kept), "utf8"), fs.readFileSync(original, "utf8"));
    }
  });

  test("Quick Entry with two documents of three refused names each with its reason beside the logs saved", async () => {
    const token = await signedIn(program);
    const team = await newTeam(program, token, "Ann Lee", "Max");
    sql(program, "INSERT OR REPLACE INTO app_settings (key, value) VALUES ('file_size_limit_bytes', '100')");
    const docs = [
      ["form-1.pdf", Buffer.alloc(1000, 7)],
      ["photo-2.png", Buffer.from("small")],
      ["form-3.pdf", Buffer.alloc(1000, 7)],
    ].map(([name, bytes]) => writeFile(path.join(program.dir, "scans", name), bytes));
    await goTo(program, "/training");
    await clickText(program, "Quick Entry");
    await waitForText(program, "Upload scanned documents and enter data");
    program.answerDialogs(docs);
    await clickText(program, "Select Documents", { inDialog: true });
    const tooLarge = "Source file is larger than the limit of 100 bytes.";
    let toldAtOnce = "";
    for (const [k, doc] of docs.entries()) {
      await waitForText(program, `Document ${k + 1} of 3`);
      await setValue(program, "#qe-team", team.id);
      await (await program.driver.findElement(By.xpath('//label[normalize-space(.)="Tracking"]/input'))).click();
      await clickText(program, "Pass", { inDialog: true });
      await clickText(program, k < 2 ? "Save & Next" : "Save & Finish", { inDialog: true });
      if (k === 0) {
        // Told at once, below the form of the next document.
        const now = await waitFor(
          async () => (await program.driver.findElements(By.xpath('//div[@role="dialog"]//*[contains(text(), "saved without its document")]')))[0],
          10000,
          "the first refusal",
        );
        await assertSeen(program, now, "the first refusal");
        toldAtOnce = await now.getText();
      }
    }
    // At the end every refused document is named with its reason, beside the count of logs saved.
    const result = await seen(program, '[data-testid="quick-entry-result"]', "the Quick Entry result");
    const summary = await result.findElement(By.css("p"));
    await assertSeen(program, summary, "the count of logs saved");
    assert.equal(await summary.getText(), "Imported 3 training records. 2 documents were not attached; their logs were saved without them:");
    const refused = [];
    for (const line of await result.findElements(By.css('[data-testid="quick-entry-refused"]'))) {
      refused.push(await line.getText());
      await assertSeen(program, line, refused.at(-1));
    }
    assert.deepEqual(refused, [`"form-1.pdf": ${tooLarge}`, `"form-3.pdf": ${tooLarge}`]);
    assert.equal(toldAtOnce, `The training log was saved without its document "${path.basename(docs[0])}": ${tooLarge}`);
    await saveScreenshot(program, "quick-entry-refused-documents.png");
    await clickText(program, "Close", { inDialog: true });
    await waitFor(async () => !(await bodyText(program)).includes("Quick Entry - Training Records"), 10000, "the dialog to close");
    // Three logs, the picture attached to the second alone.
    assert.equal(
      sql(program, "SELECT coalesce(document_files, '') || '|' || (coalesce(photo_files, '') LIKE '%/photo-2.png') FROM k9_training_logs ORDER BY rowid"),
      "|0\n|1\n|0",
    );
  });

  test("annual certifications: the form, expiry counts and badges, the team filter, the PDF summary, and delete", async () => {
    const token = await signedIn(program);
    const ab = await newTeam(program, token, "A", "B");
    const other = await newTeam(program, token, "Cy Park", "Zed");
    const now = new Date();
    const inDays = (n) => localDay(new Date(now.getFullYear(), now.getMonth(), now.getDate() + n));

    await goTo(program, "/training");
    await clickText(program, "Annual Certifications");
    await waitForText(program, "No Certifications Logged");
    await clickText(program, "New Certification");
    await waitForText(program, "New Annual Certification");
    await clickText(program, "Save Certification", { inDialog: true });
    await waitForText(program, "Select a K9 team");
    await setValue(program, "#cert-team", ab.id);
    await setValue(program, "#cert-year", "2026");
    await setValue(program, "#cert-date", "2026-03-05");
    await setValue(program, "#cert-expiration", inDays(30));
    await fill(program, "#cert-agency", "USPCA");
    await fill(program, "#cert-evaluator", "Judge Roy");
    await clickText(program, "Save Certification", { inDialog: true });
    await waitForText(program, "Select at least one specialty");
    await click(program, "#cert-specialty-Detection");
    await setValue(program, "#cert-result-Detection", "Fail");
    await fill(program, "#cert-score-Detection", "61%");
    await fill(program, "#cert-notes-Detection", "Missed the second hide");
    await click(program, "#cert-specialty-Tracking");
    const picked = path.join(program.dir, "evidence", "2026", "cert.pdf");
    fs.mkdirSync(path.dirname(picked), { recursive: true });
    fs.writeFileSync(picked, "%PDF-1.4 certificate");
    program.answerDialogs([picked]);
    await (await program.driver.findElement(By.css('[data-testid="cert-box-certificate"] button'))).click();
    await waitForText(program, "cert.pdf");
    await fill(program, "#cert-overall", "Strong team overall.");
    await clickText(program, "Save Certification", { inDialog: true });
    await waitFor(async () => (await texts(program, '[data-testid="certification"]')).length === 1, 10000, "the record");
    assert.deepEqual(await texts(program, '[data-testid="cert-specialty"]'), ["Detection: Fail (61%)", "Tracking: Pass"]);
    const chipClass = await program.driver.findElement(By.css('[data-testid="cert-specialty"]')).getAttribute("class");
    assert.match(chipClass, /red/);
    const stored = JSON.parse(sql(program, "SELECT json_object('s', json(specialties_json), 'c', json(certificate_files)) FROM annual_certifications"));
    assert.deepEqual(stored.s.map((s) => s.specialty), ["Detection", "Tracking"]);
    // The store keeps its own copy of the picked file, under the picked name.
    const certId = sql(program, "SELECT id FROM annual_certifications").trim();
    const copy = `./halvern_files/annual_certifications/${certId}/cert.pdf`;
    assert.deepEqual(stored.c, [{ path: copy, name: "cert.pdf" }]);
    assert.equal(fs.readFileSync(path.join(program.home, ".halvern", copy), "utf8"), "%PDF-1.4 certificate");

    // One that expired yesterday, and one without expiry for the other team.
    await invoke(program, "create_annual_certification", {
      token,
      request: { team_id: ab.id, cert_year: "2025", cert_date: "2025-03-01", expiration_date: inDays(-1), specialties: [{ specialty: "Apprehension", result: "Pass" }] },
    });
    await invoke(program, "create_annual_certification", {
      token,
      request: { team_id: other.id, cert_year: "2026", cert_date: "2026-01-10", specialties: [{ specialty: "Tracking", result: "Pending" }] },
    });
    await clickText(program, "K9 Training Logs");
    await clickText(program, "Annual Certifications");
    await waitFor(async () => (await texts(program, '[data-testid="certification"]')).length === 3, 10000, "three records");
    const count = async (label) => (await texts(program, `[data-testid="count-${label}"]`))[0];
    assert.equal(await count("Certifications"), "Certifications3");
    assert.equal(await count("Specialties Certified"), "Specialties Certified4");
    assert.equal(await count("Expiring < 60d"), "Expiring < 60d1");
    assert.equal(await count("Expired"), "Expired1");
    const cards = await texts(program, '[data-testid="certification"]');
    assert.equal(cards.filter((c) => c.includes("Expired")).length, 1);
    const current = cards.find((c) => c.includes("USPCA"));
    assert.ok(current.includes("Certified Mar 5, 2026") && current.includes("Agency: USPCA") && current.includes("Evaluator: Judge Roy"), current);
    assert.ok(!cards.find((c) => c.includes("Cy Park")).includes("Expires"), "no expiry shown without one");
    await saveScreenshot(program, "annual-certifications.png");

    // The summary of the first record as a PDF under the team's name and year.
    await recordDownloadNames(program);
    const pdf = path.join(program.dir, "certificate.pdf");
    program.answerDialogs(pdf);
    const card = await program.driver.findElement(By.xpath('//*[@data-testid="certification"][contains(., "USPCA")]'));
    await card.findElement(By.css('button[title="Export PDF summary"]')).click();
    await savedFile(pdf, "the PDF summary");
    assert.deepEqual(await downloadNames(program), ["Certification_A_B_2026.pdf"]);
    const text = execFileSync("pdftotext", ["-layout", pdf, "-"], { encoding: "utf8" });
    for (const part of [
      "ANNUAL CERTIFICATION",
      "Certification Year: 2026",
      "CERTIFIED DATE",
      "March 5, 2026",
      "USPCA",
      "Judge Roy",
      "Specialty Results",
      "Note: Missed the second hide",
      "Overall Notes",
      "Strong team overall.",
      "Attached Documentation (1)",
      "[Certificate] cert.pdf",
    ]) {
      assert.ok(text.includes(part), `${part} in:\n${text}`);
    }
    // The team's name in large type comes out of the text without its blanks.
    assert.match(text, /A\s*&\s*B\s+Certification Year/);
    assert.match(text, /Detection\s+FAIL\s+61%/);
    assert.match(text, /Tracking\s+PASS\s+—/);

    // The filter: a team without records shows none and zero counts.
    const empty = await newTeam(program, token, "Di Fox", "Ace");
    await clickText(program, "K9 Training Logs");
    await clickText(program, "Annual Certifications");
    await waitFor(async () => (await texts(program, '[data-testid="certification"]')).length === 3, 10000, "three records");
    await setValue(program, "#cert-team-filter", empty.id);
    await waitForText(program, "No Certifications Logged");
    for (const label of ["Certifications", "Specialties Certified", "Expiring < 60d", "Expired"]) assert.equal(await count(label), label + "0");
    await setValue(program, "#cert-team-filter", "all");

    // Edit keeps the record's values; delete asks first.
    const edit = await program.driver.findElement(By.xpath('//*[@data-testid="certification"][contains(., "USPCA")]//button[@title="Edit"]'));
    await edit.click();
    await waitForText(program, "Edit Certification");
    assert.equal(await program.driver.findElement(By.css("#cert-agency")).getAttribute("value"), "USPCA");
    await fill(program, "#cert-agency", "NNDDA");
    await clickText(program, "Update Certification", { inDialog: true });
    await waitForText(program, "Agency: NNDDA");
    const remove = await program.driver.findElement(By.xpath('//*[@data-testid="certification"][contains(., "NNDDA")]//button[@title="Delete"]'));
    await remove.click();
    assert.equal(await answerBox(program), "Delete this certification record? This cannot be undone.");
    await waitFor(async () => (await texts(program, '[data-testid="certification"]')).length === 2, 10000, "two records");
    assert.equal(sql(program, "SELECT count(*) FROM annual_certifications"), "2");
  });
});
