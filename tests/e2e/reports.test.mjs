// The incident reports screen in the real program: a report created through
// its dialog, written as formatted text with photos in the editor, saved,
// opened again from its card, exported as the case PDF with its photo
// addendum, and deleted.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { By } from "selenium-webdriver";
import { waitFor, saveScreenshot, startWhenFree, waitForText, clickText, click, fill, goTo, answerBox } from "./harness.mjs";
import { sql, signedIn, texts } from "./steps.mjs";
import { solidPng } from "./png.mjs";

// A PNG of one colour, width by height, written to `file`.
function pngFile(file, width, height, colour) {
  fs.writeFileSync(file, solidPng(width, height, colour));
  return file;
}

const editorHtml = (program) => program.driver.executeScript("return document.querySelector('[data-testid=\"report-content\"]').innerHTML");

// The loaded photos of the open editor (thumbnails shown as data addresses of their bytes).
const shownPhotos = (program) =>
  program.driver.executeScript(
    "return [...document.querySelectorAll('[data-testid=\"report-photo\"] img')].filter((i) => i.complete && i.naturalWidth > 0).map((i) => i.src.slice(0, 22))",
  );

describe("incident reports screen", () => {
  let program;
  before(async () => {
    program = await startWhenFree();
  });
  after(async () => {
    await program?.stop();
    program = null;
  });

  test("a report is created, written with formatting and photos, saved, opened again, exported as a case PDF and deleted", async () => {
    await signedIn(program);
    // The WebAssembly the document's writer loads, each with the type it came
    // with: watched from the start, since the reports screen readies the
    // writer as soon as it opens.
    await program.driver.executeScript(`
      window.__compiled = [];
      const compile = WebAssembly.instantiateStreaming;
      WebAssembly.instantiateStreaming = async (source, imports) => {
        const response = await source;
        window.__compiled.push([new URL(response.url).pathname, response.headers.get("Content-Type")]);
        return compile.call(WebAssembly, response, imports);
      };`);
    await goTo(program, "/reports");
    await waitForText(program, 'No reports yet. Click "Add Report" to create your first one.');

    // The dialog refuses a blank case number before it looks at the types, then asks for a type.
    await clickText(program, "Add Report");
    await waitForText(program, "New Report");
    await fill(program, "#report-case-number", "   ");
    await clickText(program, "Create Report");
    await waitForText(program, "Case number is required");
    await fill(program, "#report-case-number", " 2026/0012 A ");
    await clickText(program, "Create Report");
    await waitForText(program, "Select at least one report type");
    await fill(program, "#report-description", "  Vehicle pursuit ended on foot  ");
    await click(program, '[data-testid="report-type-tracking"]');
    await click(program, '[data-testid="report-type-detection"]');
    await click(program, '[data-testid="report-type-apprehension"]');
    await click(program, '[data-testid="report-type-detection"]');
    await clickText(program, "Create Report");

    // The editor opens on the new report, its types in the order they were picked.
    await waitFor(async () => (await program.driver.findElements(By.css('[data-testid="report-editor"]'))).length > 0, 10000, "the editor");
    assert.deepEqual(await texts(program, '[data-testid="report-editor"] [data-testid="report-type-chip"]'), ["Tracking", "Apprehension"]);
    const id = sql(program, "SELECT id FROM reports");
    assert.equal(sql(program, "SELECT case_number || '|' || report_types || '|' || description || '|' || content FROM reports"), '2026/0012 A|["tracking","apprehension"]|Vehicle pursuit ended on foot|');
    await waitForText(program, "No photos added yet");

    // The narrative: typed, one word made bold from the toolbar.
    const area = await program.driver.findElement(By.css('[data-testid="report-content"]'));
    await area.click();
    await area.sendKeys("SUSPECT INFORMATION:");
    await program.driver.executeScript(
      "const a = document.querySelector('[data-testid=\"report-content\"]'); a.focus(); document.execCommand('insertParagraph'); document.execCommand('insertText', false, 'The dog located the suspect under a trailer.');",
    );
    await program.driver.executeScript(`
      const area = document.querySelector('[data-testid="report-content"]');
      const walker = document.createTreeWalker(area, NodeFilter.SHOW_TEXT);
      let node;
      while ((node = walker.nextNode()) && !node.data.includes("located"));
      const range = document.createRange();
      range.setStart(node, node.data.indexOf("located"));
      range.setEnd(node, node.data.indexOf("located") + "located".length);
      getSelection().removeAllRanges();
      getSelection().addRange(range);`);
    await click(program, 'button[title="Bold"]');
    assert.match(await editorHtml(program), /<b>located<\/b>/);
    // Something pasted in with a script handler: only its formatting is stored.
    await program.driver.executeScript(
      "document.querySelector('[data-testid=\"report-content\"]').insertAdjacentHTML('beforeend', '<p onclick=\"window.__ran = 1\"><i>Handler safe</i> <a href=\"javascript:window.__ran = 1\">see</a></p><script>window.__ran = 1</script>')",
    );

    // Two photos: the shell's dialog gives their paths, each is copied into the file store.
    const originals = path.join(program.dir, "originals");
    fs.mkdirSync(originals, { recursive: true });
    const first = pngFile(path.join(originals, "scene.png"), 64, 48, [200, 40, 40]);
    const second = pngFile(path.join(originals, "trailer.png"), 48, 64, [40, 40, 200]);
    program.answerDialogs([first, second]);
    await clickText(program, "Add Photos");
    await waitFor(async () => (await shownPhotos(program)).length === 2, 15000, "two photos shown");
    assert.deepEqual(await shownPhotos(program), ["data:image/png;base64,", "data:image/png;base64,"]);
    const copies = fs.readdirSync(path.join(program.home, ".halvern", "halvern_files", "reports", id));
    assert.equal(copies.length, 2);
    // Copied, but not part of the report until it is saved.
    assert.equal(sql(program, "SELECT coalesce(images, 'none') FROM reports"), "none");

    await clickText(program, "Save");
    await waitFor(async () => (await texts(program, '[data-testid="report-saved"]')).length === 1, 10000, "the saved mark");
    const content = sql(program, "SELECT content FROM reports");
    assert.match(content, /SUSPECT INFORMATION:/);
    assert.match(content, /<b>located<\/b>/);
    assert.match(content, /<i>Handler safe<\/i>/);
    assert.doesNotMatch(content, /onclick|javascript:|<script/);
    const images = JSON.parse(sql(program, "SELECT images FROM reports"));
    assert.equal(images.length, 2);
    for (const image of images) {
      assert.ok(image.includes("halvern_files"), image);
      assert.ok(copies.includes(path.basename(image)), image);
    }
    await saveScreenshot(program, "report-editor.png");

    // Stored text that would run code when shown (written by some other hand) is cut down on opening.
    sql(program, `UPDATE reports SET content = content || '<img src="x" onerror="window.__ran = 1">'`);

    // Closed and the screen visited again: the card shows the description, the types and the photo count.
    await click(program, '[data-testid="report-editor"] button[aria-label="Close"]');
    await goTo(program, "/");
    await goTo(program, "/reports");
    await waitFor(async () => (await texts(program, '[data-testid="report-card"] h2')).includes("Case #2026/0012 A"), 10000, "the card");
    assert.deepEqual(await texts(program, '[data-testid="report-summary"]'), ["Vehicle pursuit ended on foot"]);
    assert.deepEqual(await texts(program, '[data-testid="report-card"] [data-testid="report-type-chip"]'), ["Tracking", "Apprehension"]);
    assert.deepEqual(await texts(program, '[data-testid="report-photo-count"]'), ["2"]);
    await saveScreenshot(program, "reports-grid.png");

    // Opened again: the text and both photos are back.
    await click(program, '[data-testid="report-card"]');
    await waitFor(async () => (await shownPhotos(program)).length === 2, 15000, "the photos again");
    const again = await editorHtml(program);
    assert.match(again, /SUSPECT INFORMATION:/);
    assert.match(again, /<b>located<\/b>/);
    assert.doesNotMatch(again, /<img|onerror/);
    assert.equal(await program.driver.executeScript("return window.__ran ?? null"), null);

    // The case PDF, saved where the shell's save dialog says.
    const pdf = path.join(program.dir, "case.pdf");
    program.answerDialogs(pdf);
    await clickText(program, "Generate PDF");
    await waitFor(() => fs.existsSync(pdf) && fs.statSync(pdf).size > 0, 30000, "the saved case PDF");
    await waitFor(async () => (await texts(program, "button")).some((t) => t === "Generate PDF"), 15000, "the PDF button back");
    const text = execFileSync("pdftotext", ["-layout", pdf, "-"], { encoding: "utf8" });
    for (const line of [
      "K9 UNIT — CASE REPORT",
      "Case #2026/0012 A",
      "TRACKING",
      "APPREHENSION",
      "BRIEF DESCRIPTION",
      "Vehicle pursuit ended on foot",
      "NARRATIVE",
      "SUSPECT INFORMATION:",
      "The dog located the suspect under a trailer.",
      "Handler safe",
      "PHOTO ADDENDUM",
      "Photo 1 of 2",
      "Photo 2 of 2",
      "K9 OPERATIONS",
    ]) {
      assert.ok(text.includes(line), `${line} in:\n${text}`);
    }
    assert.match(text, /Page 1 of 2/);
    assert.match(text, /Page 2 of 2/);

    // The shaper's and the subsetter's WebAssembly came as WebAssembly, so
    // the engine compiled each as it arrived, and said nothing of it.
    const compiled = await program.driver.executeScript("return window.__compiled");
    assert.deepEqual(compiled.map(([file]) => file.replace(/-[\w-]{8}\.wasm$/, ".wasm")).sort(), ["/assets/harfbuzz-subset.wasm", "/assets/harfbuzz.wasm"]);
    for (const [file, type] of compiled) assert.equal(type, "application/wasm", file);
    assert.doesNotMatch(program.stdout() + program.stderr(), /streaming compile failed|Expected 'application\/wasm'/);
    // Every other file of the page comes with its type too.
    const page = path.join(path.dirname(fileURLToPath(import.meta.url)), "../../ui/apps/handler/dist");
    const files = ["/", ...fs.readdirSync(path.join(page, "assets")).map((name) => "/assets/" + name)];
    const served = await program.driver.executeAsyncScript(
      "const done = arguments[arguments.length - 1]; Promise.all(arguments[0].map((f) => fetch(f).then((r) => [f, r.status, r.headers.get('Content-Type')]))).then(done, (e) => done(String(e)))",
      files,
    );
    const typeOf = { ".wasm": "application/wasm", ".js": "text/javascript; charset=utf-8", ".css": "text/css; charset=utf-8", ".ttf": "font/ttf", ".woff2": "font/woff2", ".svg": "image/svg+xml", ".png": "image/png" };
    for (const [file, status, type] of served) {
      assert.equal(status, 200, file);
      assert.equal(type, file === "/" ? "text/html; charset=utf-8" : typeOf[path.extname(file)] ?? "a known type", file);
    }


    // Deleted from its card after the question; its files stay in the store.
    await click(program, '[data-testid="report-editor"] button[aria-label="Close"]');
    await click(program, 'button[title="Delete report"]');
    assert.equal(await answerBox(program), "Delete this report? This cannot be undone.");
    await waitForText(program, 'No reports yet. Click "Add Report" to create your first one.');
    assert.equal(sql(program, "SELECT count(*) FROM reports"), "0");
    assert.equal(fs.readdirSync(path.join(program.home, ".halvern", "halvern_files", "reports", id)).length, 2);
  });
});
