// The offense reference screen in the real program: entries through the
// form, the counts, search and jurisdiction filter, and the reference file
// exported and imported again.
import { test, describe, beforeEach, afterEach } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { By } from "selenium-webdriver";
import { saveScreenshot, waitFor } from "./harness.mjs";
import {
  answerBox,
  chooseFile,
  clickText,
  downloadNames,
  fill,
  goTo,
  invoke,
  recordDownloadNames,
  savedFile,
  setValue,
  signedIn,
  sql,
  start,
  texts,
  waitForText,
} from "./steps.mjs";

const codes = (program) => texts(program, '[data-testid="offense-table"] tbody tr td:first-child span:first-child');

describe("offense reference screen", () => {
  let program;
  beforeEach(async () => {
    program = await start();
  });
  afterEach(async () => {
    await program?.stop();
    program = null;
  });

  test("entries through the form, searched and filtered, exported and imported again", async () => {
    const token = await signedIn(program);
    await goTo(program, "/offenses");
    await waitForText(program, 'No offenses yet. Click "Add Offense" to build your reference library.');
    assert.equal(await program.driver.findElement(By.xpath('//button[normalize-space(.)="Export"]')).isEnabled(), false);

    // A state code through the form, after its required fields are refused empty.
    await clickText(program, "Add Offense");
    await waitForText(program, "Code *");
    await clickText(program, "Add Offense", { inDialog: true });
    await waitForText(program, "Code and Description are required.");
    await fill(program, "#offense-code", " PC 211 ");
    await fill(program, "#offense-description", "Robbery");
    await setValue(program, "#offense-type", "Felony");
    await fill(program, "#offense-sentencing", "2, 3, or 5 years in state prison");
    await fill(program, "#offense-notes", "CALCRIM 1600");
    await clickText(program, "Add Offense", { inDialog: true });
    await waitFor(async () => (await codes(program)).length === 1, 10000, "the new entry");

    // Case law: a type chosen before switching is not saved.
    await clickText(program, "Add Offense");
    await setValue(program, "#offense-type", "Misdemeanor");
    await fill(program, "#offense-code", "Terry v. Ohio (1968)");
    await setValue(program, "#offense-jurisdiction", "case_law");
    await waitForText(program, "Citation *");
    assert.equal(await program.driver.findElement(By.css("#offense-code")).getAttribute("value"), "Terry v. Ohio (1968)");
    await fill(program, "#offense-description", "Stop and frisk on reasonable suspicion");
    await clickText(program, "Add Offense", { inDialog: true });
    await waitFor(async () => (await codes(program)).length === 2, 10000, "two entries");
    assert.equal(sql(program, "SELECT jurisdiction || '|' || coalesce(offense_type, '') FROM offenses WHERE code LIKE 'Terry%'"), "case_law|");
    assert.equal(sql(program, "SELECT code FROM offenses WHERE description = 'Robbery'"), "PC 211");

    await invoke(program, "import_offenses", {
      token,
      offenses: [
        { jurisdiction: "federal", code: "18 USC 922(g)", description: "Felon in possession", offense_type: "Felony", sentencing_exposure: "", notes: "" },
        { jurisdiction: "state", code: "PC 459", description: "Burglary", offense_type: "Wobbler", sentencing_exposure: "", notes: "" },
        { jurisdiction: "state", code: "VC 12500", description: "Unlicensed driving", offense_type: "Infraction", sentencing_exposure: "", notes: "" },
      ],
    });
    await program.driver.navigate().refresh();
    await signedIn(program);
    await waitFor(async () => (await codes(program)).length === 5, 10000, "five entries");
    const count = async (label) => (await texts(program, `[data-testid="count-${label}"]`))[0];
    assert.equal(await count("Total Offenses"), "Total Offenses5");
    assert.equal(await count("Felonies"), "Felonies2");
    assert.equal(await count("Misdemeanors"), "Misdemeanors0");
    assert.equal(await count("Wobblers"), "Wobblers1");
    const filterButtons = await texts(program, "button[aria-pressed]");
    assert.deepEqual(filterButtons, ["All (5)", "State (3)", "Federal (1)", "Case Law (1)"]);
    await saveScreenshot(program, "offense-reference.png");

    // Search in any case, through the jurisdiction's label too; filters by jurisdiction.
    await fill(program, "#offense-search", "robbery");
    await waitFor(async () => (await codes(program)).length === 1, 5000, "one match");
    assert.deepEqual(await codes(program), ["PC 211"]);
    await fill(program, "#offense-search", "case law");
    await waitFor(async () => (await codes(program)).join() === "Terry v. Ohio (1968)", 5000, "the case-law entry");
    await fill(program, "#offense-search", "nothing like this");
    await waitForText(program, "No offenses match your search / filter.");
    await fill(program, "#offense-search", " ");
    await clickText(program, "Federal (1)");
    await waitFor(async () => (await codes(program)).join() === "18 USC 922(g)", 5000, "the federal entry");
    await clickText(program, "All (5)");

    // The reference file of every entry.
    await recordDownloadNames(program);
    const file = path.join(program.dir, "reference.json");
    program.answerDialogs(file);
    await clickText(program, "Export");
    const reference = JSON.parse((await savedFile(file, "the reference file")).toString("utf8"));
    const pad = (n) => String(n).padStart(2, "0");
    const now = new Date();
    assert.deepEqual(await downloadNames(program), [`offense_reference_${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}.json`]);
    assert.equal(reference.kind, "halvern.offense-reference");
    assert.equal(reference.version, 1);
    assert.match(reference.exported_at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    assert.equal(reference.offenses.length, 5);
    assert.deepEqual(
      reference.offenses.find((o) => o.code === "PC 211"),
      { jurisdiction: "state", code: "PC 211", description: "Robbery", offense_type: "Felony", sentencing_exposure: "2, 3, or 5 years in state prison", notes: "CALCRIM 1600" },
    );

    // Importing it adds every entry again; a bare list imports too; other text is refused.
    await chooseFile(program, "#offense-import", "reference.json", fs.readFileSync(file, "utf8"), "application/json");
    await waitForText(program, "Imported 5 offenses.");
    await waitFor(async () => (await codes(program)).length === 10, 10000, "ten entries");
    await chooseFile(program, "#offense-import", "list.json", JSON.stringify([{ jurisdiction: "FEDERAL", code: "21 USC 841", description: "Distribution" }, { notes: "nothing else" }]), "application/json");
    await waitForText(program, "Imported 1 offense.");
    assert.equal(sql(program, "SELECT jurisdiction FROM offenses WHERE code = '21 USC 841'"), "federal");
    await chooseFile(program, "#offense-import", "notes.json", "not json at all", "application/json");
    await waitForText(program, "Import failed — is this a valid Halvern offense JSON file?");
    await chooseFile(program, "#offense-import", "empty.json", JSON.stringify({ kind: "halvern.offense-reference", offenses: [] }), "application/json");
    await waitForText(program, "No offenses found in that file.");

    // Edit and delete.
    const row = () => program.driver.findElement(By.xpath('//tr[td[contains(., "21 USC 841")]]'));
    await (await row()).findElement(By.css('button[title="Edit"]')).click();
    await waitForText(program, "Edit Offense");
    await fill(program, "#offense-description", "Distribution of a controlled substance");
    await clickText(program, "Save Changes", { inDialog: true });
    await waitForText(program, "Distribution of a controlled substance");
    await (await row()).findElement(By.css('button[title="Delete"]')).click();
    assert.equal(await answerBox(program, false), 'Delete "21 USC 841"? This cannot be undone.');
    assert.equal(sql(program, "SELECT count(*) FROM offenses"), "11");
    await (await row()).findElement(By.css('button[title="Delete"]')).click();
    await answerBox(program);
    await waitFor(async () => (await codes(program)).length === 10, 10000, "ten entries again");
  });
});
