// The training sites screen in the real program: a site with photographs
// through the form, its card and detail view, and the export file carried to
// a second installation, imported there with duplicates skipped, then
// replaced.
import { test, describe, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import { By } from "selenium-webdriver";
import { saveScreenshot, waitFor } from "./harness.mjs";
import { answerBox, clickText, fill, goTo, invoke, signedIn, sql, start, texts, waitForText } from "./steps.mjs";

// A small PNG of one colour.
function png([r, g, b], size = 16) {
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(size * 3).map((_, i) => [r, g, b][i % 3])]);
  const pixels = zlib.deflateSync(Buffer.concat(Array.from({ length: size }, () => row)));
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", header), chunk("IDAT", pixels), chunk("IEND", Buffer.alloc(0))]);
}

const siteNames = (program) => texts(program, '[data-testid="site-name"]');

describe("training sites screen", () => {
  const programs = [];
  after(async () => {
    for (const p of programs) await p.stop();
  });

  test("sites with photographs through the form, exported, and imported on another installation with duplicates skipped and replaced", async () => {
    // The page sorts sites in the user's locale: an English one here.
    const firstDir = fs.mkdtempSync(path.join(os.tmpdir(), "halvern-e2e-"));
    fs.writeFileSync(path.join(firstDir, "environment"), "LANG=en_US.UTF-8\n");
    const first = await start(firstDir);
    programs.push(first);
    let token = await signedIn(first);
    await goTo(first, "/training-sites");
    await waitForText(first, "No training sites documented yet");

    const originals = [
      ["north-gate.png", png([200, 30, 30])],
      ["yard.png", png([30, 160, 60])],
    ].map(([name, bytes]) => {
      const file = path.join(first.dir, "photos", name);
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(file, bytes);
      return file;
    });

    // A new site: photographs picked in the form, the second one featured.
    await clickText(first, "Add First Training Site");
    await waitForText(first, "Add New Training Site");
    await fill(first, "#site-name", "Quarry");
    await fill(first, "#site-address", "1 Rock Rd");
    await fill(first, "#site-contact", "Pat Stone");
    await fill(first, "#site-phone", "555-0101");
    await fill(first, "#site-email", "pat@quarry.test");
    const addSite = () => first.driver.findElement(By.xpath('//div[@role="dialog"]//button[normalize-space(.)="Add Site"]'));
    assert.equal(await (await addSite()).isEnabled(), false);
    await clickText(first, "Tracking", { inDialog: true });
    await clickText(first, "Traffic Stops", { inDialog: true });
    await fill(first, "#site-notes", "Gate code 4411");
    await waitForText(first, "No images added yet");
    first.answerDialogs(originals);
    await clickText(first, "Add Images", { inDialog: true });
    await waitFor(async () => (await first.driver.findElements(By.css('[data-testid="form-image"]'))).length === 2, 10000, "two photographs");
    await waitForText(first, "Click the star icon to set a featured image for the card display");
    const images = await first.driver.findElements(By.css('[data-testid="form-image"]'));
    await images[1].findElement(By.css('button[title="Set as featured"]')).click();
    await waitFor(async () => (await first.driver.findElements(By.css('button[title="Featured image"]'))).length === 1, 5000, "the featured mark");
    await (await addSite()).click();
    await waitFor(async () => (await siteNames(first)).length === 1, 10000, "the new card");

    const [row] = JSON.parse(sql(first, "SELECT json_group_array(json_object('id', id, 'images', json(images), 'featured', featured_image, 'types', json(training_types))) FROM training_sites"));
    assert.deepEqual(row.types, ["tracking", "traffic_stops"]);
    assert.equal(row.images.length, 2);
    assert.equal(row.featured, row.images[1]);
    for (const [k, stored] of row.images.entries()) {
      assert.match(stored, new RegExp(`^(\\./)?halvern_files/training_sites/${row.id}/[0-9a-f-]{36}\\.png$`));
      assert.deepEqual(fs.readFileSync(path.join(first.home, ".halvern", stored)), fs.readFileSync(originals[k]));
    }
    // The card shows the featured photograph, read back through the back end.
    const cardImage = await waitFor(async () => (await first.driver.findElements(By.css('[data-testid="site-card"] img[data-testid="site-image"]')))[0], 10000, "the card's photograph");
    const expectedData = "data:image/png;base64," + fs.readFileSync(originals[1]).toString("base64");
    assert.equal(await cardImage.getAttribute("src"), expectedData);

    // A second site without photographs, and one whose name sorts first.
    await invoke(first, "create_training_site", { token, request: { site_name: "Mall", address: "2 Shop St", training_types: ["tactical"] } });
    await invoke(first, "create_training_site", { token, request: { site_name: "airfield", address: "9 Strip", training_types: [] } });
    await first.driver.navigate().refresh();
    token = await signedIn(first);
    await waitFor(async () => (await siteNames(first)).length === 3, 10000, "three cards");
    assert.deepEqual(await siteNames(first), ["airfield", "Mall", "Quarry"]);
    const mall = await first.driver.findElement(By.xpath('//*[@data-testid="site-card"][.//h3[normalize-space(.)="Mall"]]'));
    assert.equal((await mall.findElements(By.css('[data-testid="site-pin"]'))).length, 1);
    await saveScreenshot(first, "training-sites.png");

    // The detail view: contact links and every photograph, the featured one starred.
    await (await first.driver.findElement(By.xpath('//*[@data-testid="site-card"][.//h3[normalize-space(.)="Quarry"]]//h3'))).click();
    await waitForText(first, "Photos (2)");
    const detail = (await texts(first, '[data-testid="site-detail"]'))[0];
    for (const part of ["Contact", "Pat Stone", "555-0101", "pat@quarry.test", "Tracking", "Traffic Stops", "Gate code 4411"]) assert.ok(detail.includes(part), part);
    assert.equal(await first.driver.findElement(By.css('a[href="tel:555-0101"]')).getText(), "555-0101");
    assert.equal((await first.driver.findElements(By.css('[data-testid="site-detail"] [aria-label="Featured"]'))).length, 1);
    await saveScreenshot(first, "training-site-detail.png");
    await clickText(first, "Edit", { inDialog: true });
    await waitForText(first, "Edit Training Site");
    // Removing the featured photograph makes the first remaining one featured.
    const featured = await first.driver.findElement(By.xpath('//*[@data-testid="form-image"][.//button[@title="Featured image"]]'));
    await featured.findElement(By.css('button[title="Delete image"]')).click();
    await clickText(first, "Update Site", { inDialog: true });
    await waitFor(async () => !(await texts(first, "h2, [role=dialog]")).some((t) => t.includes("Edit Training Site")), 10000, "the form to close");
    assert.equal(sql(first, `SELECT featured_image = json_extract(images, '$[0]') AND json_array_length(images) = 1 FROM training_sites WHERE id = '${row.id}'`), "1");

    // Deleting asks first.
    const airfield = await first.driver.findElement(By.xpath('//*[@data-testid="site-card"][.//h3[normalize-space(.)="airfield"]]'));
    await airfield.findElement(By.css('button[title="Delete site"]')).click();
    assert.equal(await answerBox(first), "Are you sure you want to delete this training site?");
    await waitFor(async () => (await siteNames(first)).length === 2, 10000, "two cards");

    // The export file, saved where the dialog says.
    const exportFile = path.join(first.dir, "sites.json");
    first.answerDialogs(exportFile);
    await clickText(first, "Export");
    await waitForText(first, "Exported 2 training sites.");
    const exported = JSON.parse(fs.readFileSync(exportFile, "utf8"));
    assert.equal(exported.format, "halvern-training-sites");
    assert.deepEqual(exported.sites.map((s) => s.site_name), ["Mall", "Quarry"]);
    assert.equal(exported.sites[1].images[0].data_base64, fs.readFileSync(originals[0]).toString("base64"));

    // A file of another kind is refused.
    const wrong = path.join(first.dir, "wrong.json");
    fs.writeFileSync(wrong, JSON.stringify({ ...exported, format: "something-else" }));
    first.answerDialogs(wrong);
    await clickText(first, "Import");
    await waitForText(first, "That file is not a Halvern training-sites export.");
    await first.stop();

    // The second installation already has the quarry (its name in capitals) and another site.
    const second = await start();
    programs.push(second);
    const token2 = await signedIn(second);
    const existing = await invoke(second, "create_training_site", { token: token2, request: { site_name: "QUARRY ", address: "1 rock rd", training_types: ["other"] } });
    await goTo(second, "/training-sites");
    await waitFor(async () => (await siteNames(second)).length === 1, 10000, "the existing card");

    second.answerDialogs(exportFile);
    await clickText(second, "Import");
    await waitForText(second, "Import Training Sites");
    assert.equal((await texts(second, '[data-testid="import-summary"]'))[0], "2 sites in file · 1 new · 1 duplicate");
    await waitForText(second, "Duplicate sites found");
    await waitForText(second, "skip or add as a copy");
    assert.equal((await texts(second, '[data-testid="import-footer"]'))[0], "1 site will be imported");
    await saveScreenshot(second, "training-sites-import.png");
    await clickText(second, "Import", { inDialog: true });
    await waitForText(second, "Import complete: 1 added, 1 skipped.");
    await waitFor(async () => (await siteNames(second)).length === 2, 10000, "two cards");

    // Again in replace mode: both are duplicates now; the mall is toggled to be skipped.
    second.answerDialogs(exportFile);
    await clickText(second, "Import");
    await waitForText(second, "2 sites in file · 0 new · 2 duplicates");
    await (await second.driver.findElement(By.css('input[value="replace"]'))).click();
    await waitForText(second, "replace or skip");
    assert.equal((await texts(second, '[data-testid="import-footer"]'))[0], "2 sites will be imported");
    const mallLine = await second.driver.findElement(By.xpath('//*[@data-testid="import-duplicate"][contains(., "Mall")]'));
    await mallLine.findElement(By.xpath('.//button[normalize-space(.)="Replace"]')).click();
    await waitFor(async () => (await texts(second, '[data-testid="import-footer"]'))[0] === "1 site will be imported", 5000, "one site");
    await clickText(second, "Import", { inDialog: true });
    await waitForText(second, "Import complete: 1 replaced, 1 skipped.");

    // The quarry replaced the stored one: new id, the file's values and photograph bytes.
    const quarries = JSON.parse(
      sql(second, "SELECT json_group_array(json_object('id', id, 'name', site_name, 'address', address, 'contact', contact_email, 'images', json(images), 'notes', notes)) FROM training_sites WHERE lower(trim(site_name)) = 'quarry'"),
    );
    assert.equal(quarries.length, 1);
    const [quarry] = quarries;
    assert.notEqual(quarry.id, existing.id);
    assert.deepEqual([quarry.name, quarry.address, quarry.contact, quarry.notes], ["Quarry", "1 Rock Rd", "pat@quarry.test", "Gate code 4411"]);
    assert.equal(quarry.images.length, 1);
    assert.deepEqual(fs.readFileSync(path.join(second.home, ".halvern", quarry.images[0])), fs.readFileSync(originals[0]));
    assert.equal(sql(second, "SELECT count(*) FROM training_sites"), "2");
  });
});
