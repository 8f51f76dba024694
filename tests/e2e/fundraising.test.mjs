// The fundraising screens in the real program: the cards and the donor table
// of the fundraising screen, and a fundraiser's detail screen with its
// expenses, income, uploads and the final report saved when it closes.
import { test, describe, beforeEach, afterEach } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { By } from "selenium-webdriver";
import { waitFor, saveScreenshot, startWhenFree, bodyText, waitForText, xpathLiteral, clickText, click, fill, setValue, goTo, answerBox } from "./harness.mjs";

// A button of the open dialog (the screen behind it may have one of the same name).
async function clickInDialog(program, text) {
  const xpath = `//div[@role="dialog"]//button[normalize-space(.)=${xpathLiteral(text)}]`;
  const element = await waitFor(async () => (await program.driver.findElements(By.xpath(xpath)))[0], 10000, `dialog button ${text}`);
  await element.click();
}

function sql(program, statement) {
  return execFileSync("sqlite3", ["-cmd", ".timeout 5000", path.join(program.home, ".halvern", "handler.db"), statement], {
    encoding: "utf8",
  }).trim();
}

async function invoke(program, cmd, args = {}) {
  const answer = await program.inPage((c, a) => window.__HALVERN__.invoke(c, a), cmd, args);
  assert.equal(answer.ok, true, `${cmd}: ${answer.value}`);
  return answer.value;
}

const texts = (program, css) =>
  program.driver.executeScript("return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim())", css);

async function signedIn(program) {
  await waitFor(async () => (await program.driver.findElements(By.css('[data-testid="user-block"]'))).length > 0, 15000, "the frame");
  return program.driver.executeScript("return localStorage.getItem('halvern_token')");
}

async function newFundraiser(program, token, name, date, extra = {}) {
  const request = { fundraiser_name: name, fundraiser_type: "Dinner", fundraiser_date: date, location: "Union Hall", ...extra };
  return invoke(program, "create_fundraiser", { token, request });
}

describe("fundraising screens", () => {
  let program;
  beforeEach(async () => {
    program = await startWhenFree();
  });
  afterEach(async () => {
    await program?.stop();
    program = null;
  });

  test("the fundraising screen: cards newest first, a new fundraiser, donors searched, edited and deleted", async () => {
    const token = await signedIn(program);
    await goTo(program, "/fundraising");
    await waitForText(program, "No fundraisers created yet");
    await waitForText(program, "No donors added yet");

    await newFundraiser(program, token, "Spring Dinner", "2025-03-01");
    const gala = await newFundraiser(program, token, "Autumn Gala", "2025-10-15", { status: "active" });
    const golf = await newFundraiser(program, token, "Golf Day", "2025-06-20");
    await invoke(program, "update_fundraiser", { token, fundraiserId: golf.id, request: { status: "completed" } });
    for (const [business_name, contact_name, email] of [
      ["Zeta Supply", null, null],
      ["Acme Tools", "Ann Lee", "ann@acme.test"],
      ["Bolt Hardware", "Zed Cole", "orders@bolt.test"],
    ]) {
      await invoke(program, "create_donor", { token, request: { business_name, contact_name, email } });
    }

    await program.driver.navigate().refresh();
    await waitForText(program, "Previous Donors");
    await waitFor(async () => (await texts(program, '[data-testid="fundraiser-name"]')).length === 3, 10000, "three cards");
    assert.deepEqual(await texts(program, '[data-testid="fundraiser-name"]'), ["Autumn Gala", "Golf Day", "Spring Dinner"]);
    const cards = await texts(program, '[data-testid="fundraiser-card"]');
    assert.match(cards[0], /Active/);
    assert.match(cards[1], /COMPLETED/);
    assert.match(cards[1], /Completed/);
    assert.match(cards[2], /Planning/);

    // The search matches names, contacts and e-mail addresses in any case.
    const donorNames = () => texts(program, '[data-testid="donor-table"] tbody tr td:first-child');
    assert.deepEqual(await donorNames(), ["Acme Tools", "Bolt Hardware", "Zeta Supply"]);
    await fill(program, "#donor-search", "ZE");
    await waitFor(async () => (await donorNames()).length === 2, 5000, "two donors");
    assert.deepEqual(await donorNames(), ["Bolt Hardware", "Zeta Supply"]);
    await fill(program, "#donor-search", "ACME.test");
    await waitFor(async () => (await donorNames()).length === 1, 5000, "one donor");
    await fill(program, "#donor-search", "nobody");
    await waitForText(program, "No donors match your search");
    await fill(program, "#donor-search", " ");
    await waitFor(async () => (await donorNames()).length === 3, 5000, "all donors");
    await saveScreenshot(program, "fundraising-screen.png");

    // Add, edit and delete a donor.
    await clickText(program, "Add Donor");
    await waitForText(program, "Add New Donor");
    await fill(program, "#donor-business", "Corner Bakery");
    await fill(program, "#donor-phone", "555-0100");
    await clickInDialog(program, "Add Donor");
    await waitFor(async () => (await donorNames()).includes("Corner Bakery"), 10000, "the new donor");
    // The row once it is there (the table is away while the screen loads again).
    const row = () =>
      waitFor(async () => (await program.driver.findElements(By.xpath('//tr[td[normalize-space(.)="Corner Bakery"]]')))[0], 10000, "the donor's row");
    await (await row()).findElement(By.css('button[title="Edit donor"]')).click();
    await waitForText(program, "Edit Donor");
    assert.equal(await program.driver.findElement(By.css("#donor-phone")).getAttribute("value"), "555-0100");
    await fill(program, "#donor-contact", "Cory");
    await clickInDialog(program, "Update Donor");
    await waitFor(async () => /Cory/.test(await bodyText(program)), 10000, "the edited donor");
    assert.equal(sql(program, "SELECT contact_name || '|' || phone_number || '|' || email FROM donors WHERE business_name = 'Corner Bakery'"), "Cory|555-0100|");
    await (await row()).findElement(By.css('button[title="Delete donor"]')).click();
    assert.equal(await answerBox(program, false), "Are you sure you want to delete this donor?");
    assert.equal(sql(program, "SELECT count(*) FROM donors"), "4");
    await (await row()).findElement(By.css('button[title="Delete donor"]')).click();
    await answerBox(program);
    await waitFor(async () => !(await donorNames()).includes("Corner Bakery"), 10000, "the donor gone");

    // Deleting a card asks first.
    const golfCardPath = By.xpath('//*[@data-testid="fundraiser-card"][.//h3[normalize-space(.)="Golf Day"]]');
    await waitFor(async () => (await program.driver.findElements(golfCardPath)).length > 0, 10000, "the Golf Day card");
    const golfCard = await program.driver.findElement(golfCardPath);
    await golfCard.findElement(By.css('button[title="Delete fundraiser"]')).click();
    assert.equal(await answerBox(program), "Are you sure you want to delete this fundraiser?");
    await waitFor(async () => (await texts(program, '[data-testid="fundraiser-name"]')).length === 2, 10000, "two cards");

    // A new fundraiser opens its detail screen.
    await clickText(program, "Create New Fundraiser");
    await fill(program, "#fr-name", "Winter Auction");
    await fill(program, "#fr-type", "Auction");
    await setValue(program, "#fr-date", "2025-12-05");
    await fill(program, "#fr-location", "Lodge");
    await clickInDialog(program, "Create Fundraiser");
    await waitFor(async () => /^\/fundraising\/[0-9a-f-]{36}$/.test(new URL(await program.driver.getCurrentUrl()).pathname), 10000, "the detail route");
    await waitForText(program, "Winter Auction");
    assert.equal(sql(program, "SELECT status || '|' || fundraiser_date FROM fundraisers WHERE fundraiser_name = 'Winter Auction'"), "planning|2025-12-05");
    void gala;
  });

  test("a fundraiser's detail: expenses and income, uploads with their progress, and the final report on closing", async () => {
    const token = await signedIn(program);
    const gala = await newFundraiser(program, token, "Spring Gala, 2025!", "2025-04-12", { status: "active" });
    await invoke(program, "create_fundraiser_donation", {
      token,
      request: { fundraiser_id: gala.id, date: "2025-04-01", amount: 2500, received: true, business_name: "Acme Tools", contact_name: "Ann Lee" },
    });
    await invoke(program, "create_fundraiser_cost", {
      token,
      request: { fundraiser_id: gala.id, cost_type: "Food", description: "Catering", amount: 1200.5, date: "2025-04-10" },
    });
    await goTo(program, `/fundraising/${gala.id}`);
    await waitForText(program, "Financial Overview");

    // An expense and a pledged donation through their dialogs.
    await clickText(program, "Add Expense");
    await waitForText(program, "Add New Cost");
    await setValue(program, "#cost-type", "Venue Rental");
    await setValue(program, "#cost-date", "2025-04-11");
    await fill(program, "#cost-description", "Hall hire");
    await fill(program, "#cost-amount", "1800");
    await clickInDialog(program, "Add Cost");
    await waitFor(async () => (await texts(program, '[data-testid="expense-table"] tbody tr')).length === 2, 10000, "two expenses");
    await clickText(program, "Amount");
    const expenses = await texts(program, '[data-testid="expense-table"] tbody tr td:nth-child(5)');
    assert.deepEqual(expenses, ["$1,800.00", "$1,200.50"]);

    await clickText(program, "Add Donation");
    await waitForText(program, "Add New Donation");
    await fill(program, "#donation-amount", "300");
    await fill(program, "#donation-business", "Bolt Hardware");
    await clickInDialog(program, "Add Donation");
    await waitFor(async () => (await texts(program, '[data-testid="income-table"] tbody tr')).length === 2, 10000, "two donations");
    await clickText(program, "Pending");
    await waitFor(async () => (await texts(program, '[data-testid="income-table"] tbody tr')).length === 1, 10000, "the pending one");
    assert.match((await texts(program, '[data-testid="income-table"] tbody tr'))[0], /Bolt Hardware/);
    await clickText(program, "All");

    // Net: 2500 received less 3000.50 of costs.
    assert.equal(await program.driver.findElement(By.css('[data-testid="overview-net"]')).getText(), "$500.50");
    assert.match(await program.driver.findElement(By.css('[data-testid="figure-Net Proceeds"]')).getText(), /^\$-500\.5$/);
    assert.match(await program.driver.findElement(By.css('[data-testid="figure-Outstanding"]')).getText(), /^\$300$/);

    // Three files in one upload: the progress shows each step, then the list.
    const originals = ["contract.pdf", "poster.JPG", "notes.txt"].map((name) => {
      const file = path.join(program.dir, "originals", name);
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(file, name.repeat(100));
      return file;
    });
    await clickText(program, "Upload First File");
    await fill(program, "#upload-title", "Event papers");
    program.answerDialogs(originals);
    await click(program, "#upload-select");
    await waitForText(program, "3 file(s) selected:");
    await program.driver.executeScript(`
      window.__uploadSteps = [];
      new MutationObserver(() => {
        const percent = document.querySelector('[data-testid="upload-percent"]');
        const text = percent ? percent.textContent : document.querySelector('[data-testid="upload-complete"]') ? "complete" : null;
        if (text && window.__uploadSteps[window.__uploadSteps.length - 1] !== text) window.__uploadSteps.push(text);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
    await clickInDialog(program, "Upload Files");
    await waitForText(program, "Upload Complete!");
    const steps = await program.driver.executeScript("return window.__uploadSteps");
    assert.deepEqual(steps, ["0% complete", "33% complete", "67% complete", "100% complete", "complete"]);
    await waitFor(async () => (await texts(program, '[data-testid="fundraiser-file"]')).length === 3, 10000, "three files");
    const stored = sql(program, `SELECT file_name || '|' || file_size || '|' || file_path FROM fundraiser_files ORDER BY file_name`).split("\n");
    assert.deepEqual(stored.map((line) => line.split("|").slice(0, 2).join("|")), ["contract.pdf|1200", "notes.txt|900", "poster.JPG|1000"]);
    for (const line of stored) {
      // Named relative to the store in the data folder.
      const stored = line.split("|")[2];
      assert.ok(stored.startsWith(`./halvern_files/fundraisers/${gala.id}/`), stored);
      const copy = path.join(program.home, ".halvern", stored);
      assert.equal(fs.readFileSync(copy, "utf8"), fs.readFileSync(path.join(program.dir, "originals", line.split("|")[0]), "utf8"));
    }
    await saveScreenshot(program, "fundraiser-detail.png");

    // Closing marks it completed and saves the final report, which prints the status it closed with.
    const report = path.join(program.dir, "final-report.pdf");
    program.answerDialogs(report);
    await clickText(program, "Close Fundraiser");
    assert.match(await answerBox(program), /^Are you sure you want to close this fundraiser\?/);
    assert.equal(await answerBox(program), "Fundraiser closed successfully! PDF report has been downloaded.");
    await waitFor(() => fs.existsSync(report) && fs.statSync(report).size > 0, 10000, "the saved report");
    const text = execFileSync("pdftotext", ["-layout", report, "-"], { encoding: "utf8" });
    for (const line of [
      "Fundraiser Final Report",
      "Fundraiser: Spring Gala, 2025!",
      "Type: Dinner",
      "Location: Union Hall",
      "Status: COMPLETED",
      "Total Income: $2,500.00",
      "Total Expenses: $3,000.50",
      "Outstanding: $300.00",
      "Net Proceeds: $-500.50",
      "Income Details",
      "Expense Details",
      "Hall hire",
      "Project Halvern - V9 Ozeviraraz Izidu",
    ]) {
      assert.ok(text.includes(line), `${line} in:\n${text}`);
    }
    assert.match(text, /Acme Tools\s+Received\s+\$2,500\.00/);
    assert.match(text, /Bolt Hardware\s+Pending\s+\$300\.00/);
    assert.equal(sql(program, `SELECT status FROM fundraisers WHERE id = '${gala.id}'`), "completed");

    // Closed: tasks and expenses are locked, donations and files stay open, and the report can be had again.
    await waitForText(program, "Download Report");
    await waitForText(program, "COMPLETED");
    const buttons = await texts(program, "button");
    for (const hidden of ["Add Task", "Add Expense", "Close Fundraiser"]) assert.ok(!buttons.includes(hidden), hidden);
    for (const shown of ["Add Donation", "Upload Files"]) assert.ok(buttons.includes(shown), shown);
    const again = path.join(program.dir, "again.pdf");
    program.answerDialogs(again);
    await clickText(program, "Download Report");
    await waitFor(() => fs.existsSync(again) && fs.statSync(again).size > 0, 10000, "the second report");
    assert.match(execFileSync("pdftotext", [again, "-"], { encoding: "utf8" }), /Status: COMPLETED/);
  });
});
