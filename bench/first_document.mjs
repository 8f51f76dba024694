// The first and the second case PDF of a run in the real program: a report
// is made through the back end, opened on the reports screen, and its PDF
// generated twice, each timed from the button's click to the saved file's
// last write (its modification time), once the button is back. The button is
// found and scrolled to before the clock starts: the driver's first lookup
// of a page is the driver's time, not the document's. The reports screen
// readies the documents' writer, fonts, shaper and subsetter while it is
// shown; the first document is the first the writer makes for the user, the
// second finds its code run before. Each round is a new program on a new
// data folder. Target: the first within 2 times the second.
//
// Run by ./scripts/bench.sh documents (inside xvfb-run, a D-Bus session and
// WebKitWebDriver of its own, through bench/roundtrip.sh); it is not a test
// and asserts nothing. HALVERN_BIN names another build of the program to time.
import fs from "node:fs";
import path from "node:path";
import { startProgram, waitFor, goTo, click } from "../tests/e2e/harness.mjs";
import { signedIn, invoke, texts } from "../tests/e2e/steps.mjs";

const rounds = Number(process.env.HALVERN_BENCH_ROUNDS ?? 3);
const narrative = "<p>SUSPECT INFORMATION:</p><p>محمد علي was seen at 12 Main St. with דוד כהן; Łukasz Wróbel ✓ followed.</p>";

async function oneRun() {
  const program = await startProgram();
  try {
    const token = await signedIn(program);
    await invoke(program, "create_report", {
      token,
      request: { case_number: "2026/0012", report_types: ["tracking"], description: "Vehicle sniff at the county line", content: narrative },
    });
    await goTo(program, "/reports");
    await waitFor(async () => (await texts(program, '[data-testid="report-card"] h2')).length === 1, 30000, "the report's card");
    await click(program, '[data-testid="report-card"]');
    await waitFor(async () => (await texts(program, "button")).includes("Generate PDF"), 30000, "the editor's PDF button");
    const times = [];
    for (const which of ["first", "second"]) {
      const pdf = path.join(program.dir, `${which}.pdf`);
      program.answerDialogs(pdf);
      const [button] = await program.driver.findElements({ xpath: '//button[normalize-space(.)="Generate PDF"]' });
      await program.driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", button);
      const started = Date.now();
      await button.click();
      await waitFor(() => fs.existsSync(pdf) && fs.statSync(pdf).size > 0, 120000, `the ${which} PDF`);
      await waitFor(async () => (await texts(program, "button")).includes("Generate PDF"), 120000, "the PDF button back");
      times.push(fs.statSync(pdf).mtimeMs - started);
    }
    return times;
  } finally {
    await program.stop();
    fs.rmSync(program.dir, { recursive: true, force: true });
  }
}

const rows = [];
for (let round = 1; round <= rounds; round++) {
  process.stderr.write(`first document: round ${round} of ${rounds}...\n`);
  rows.push(await oneRun());
}
console.log();
console.log(`The case PDF in the window (${process.env.HALVERN_BIN}), ms from the click to the saved file`);
console.log();
console.log("| run | first | second | first / second | target <= 2 |");
console.log("|---:|---:|---:|---:|---|");
rows.forEach(([first, second], k) => console.log(`| ${k + 1} | ${first.toFixed(0)} | ${second.toFixed(0)} | ${(first / second).toFixed(2)} | ${first / second <= 2 ? "met" : "MISSED"} |`));
