// The page's frame in the real program: first run, sign-in and protection,
// the side menu per role, the settings screen, the bug-report dialog, the
// diagnostics page and the theme.
import { test, describe, beforeEach, afterEach } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import net from "node:net";
import path from "node:path";
import { By, Origin } from "selenium-webdriver";
import { waitFor, saveScreenshot, startWhenFree, bodyText, waitForText, xpathLiteral, clickText, fill, goTo, answerBox } from "./harness.mjs";

const fullMenu = ["Dashboard", "Team Stats", "Training", "Training Sites", "Reports", "Offense Reference", "Fundraising", "Settings"];

async function openSection(program, title) {
  const xpath = `//button[.//span[normalize-space(.)=${xpathLiteral(title)}]]`;
  const trigger = await waitFor(async () => (await program.driver.findElements(By.xpath(xpath)))[0], 10000, title);
  await trigger.click();
}

async function menuLabels(program) {
  return program.driver.executeScript(
    `return [...document.querySelectorAll('nav[aria-label="Main menu"] a')].map((a) => a.textContent.trim())`,
  );
}

// A page that is reloading answers the search with an error: not there yet.
async function waitForFrame(program) {
  const frame = () => program.driver.findElements(By.css('[data-testid="user-block"]')).catch(() => []);
  await waitFor(async () => (await frame()).length > 0, 15000, "the dashboard frame");
}

// The texts of the children of the element that `css` finds, one per line of the screen.
async function childTexts(program, css) {
  return program.driver.executeScript(
    "return [...document.querySelector(arguments[0]).children].map((e) => e.textContent.trim())",
    css,
  );
}

const userBlock = (program) => childTexts(program, '[data-testid="user-block"]');

function database(program) {
  return path.join(program.home, ".halvern", "handler.db");
}

// Changes the program's database behind its back, as a second user of the file.
function sql(program, statement) {
  return execFileSync("sqlite3", ["-cmd", ".timeout 5000", database(program), statement], { encoding: "utf8" });
}

function invoke(program, cmd, args = {}) {
  return program.inPage((c, a) => window.__HALVERN__.invoke(c, a), cmd, args);
}

async function restart(program) {
  await program.stop();
  return startWhenFree(program.dir);
}

async function signInScreen(program) {
  await waitFor(async () => (await program.driver.findElements(By.id("login-username"))).length > 0, 15000, "the sign-in screen");
}

async function enableProtection(program, username, password) {
  await goTo(program, "/settings");
  await openSection(program, "Password Protection");
  await program.driver.findElement(By.css('button[aria-label="Require password on launch"]')).click();
  await waitForText(program, "Enable Password Protection");
  await fill(program, "#ep-username", username);
  await fill(program, "#ep-password", password);
  await fill(program, "#ep-confirm", password);
  await clickText(program, "Enable Protection");
  const key = await waitFor(async () => {
    const found = await program.driver.findElements(By.css('[data-testid="recovery-key"]'));
    return found.length > 0 ? found[0].getText() : null;
  }, 10000, "the recovery key");
  return key;
}

describe("the page's frame", () => {
  let program;
  beforeEach(async () => {
    program = await startWhenFree();
  });
  afterEach(async () => {
    await program?.stop();
    program = null;
  });


  test("paints dark before anything is stored", async () => {
    const { driver } = program;
    await waitFor(async () => (await bodyText(program)).length > 0, 15000, "the page");
    assert.deepEqual(await driver.executeScript("return [...document.documentElement.classList]"), ["dark"]);
    assert.equal(await driver.executeScript("return document.title"), "Project Halvern - Handler");
    // The theme is set by an inline script of the page, which the page's security policy must let run.
    assert.doesNotMatch(program.stderr(), /Refused to execute/);
  });

  test("a stored theme is kept across a restart and painted from the start", async () => {
    await waitFor(async () => (await bodyText(program)).length > 0, 15000, "the page");
    // The page stores its theme once it has painted: set ours after that
    // write, or the page's own "dark" would overwrite it.
    await waitFor(
      () => program.driver.executeScript("return localStorage.getItem('k9-halvern-theme') === 'dark'"),
      15000,
      "the page to store its theme",
    );
    await program.driver.executeScript("localStorage.setItem('k9-halvern-theme', 'light')");
    program = await restart(program);
    await waitFor(async () => (await bodyText(program)).length > 0, 15000, "the page");
    assert.deepEqual(await program.driver.executeScript("return [...document.documentElement.classList]"), ["light"]);
  });

  test("a new data folder opens on the dashboard frame as the local operator", async () => {
    await waitForFrame(program);
    assert.equal(new URL(await program.driver.getCurrentUrl()).pathname, "/");
    assert.equal((await userBlock(program))[1], "Supervisor");
    assert.deepEqual(await menuLabels(program), fullMenu);
    assert.equal(await invoke(program, "check_if_first_run").then((a) => a.value), false);
    await saveScreenshot(program, "page-dashboard-frame.png");
  });

  test("an empty users table shows the first-run screen, whose account lands on the frame", async () => {
    await waitForFrame(program);
    sql(program, "DELETE FROM sessions; DELETE FROM users;");
    await program.driver.navigate().refresh();
    await waitForText(program, "Welcome to Project Halvern");

    await fill(program, "#fr-name", "Jane Doe");
    await fill(program, "#fr-username", "  admin  ");
    await fill(program, "#fr-password", "abcde");
    await fill(program, "#fr-confirm", "abcdf");
    await clickText(program, "Create Administrator Account");
    await waitForText(program, "Passwords do not match");
    await fill(program, "#fr-confirm", "abcde");
    await clickText(program, "Create Administrator Account");
    await waitForText(program, "Password must be at least 6 characters");
    assert.equal(sql(program, "SELECT count(*) FROM users;").trim(), "0");

    await fill(program, "#fr-password", "abcdef");
    await fill(program, "#fr-confirm", "abcdef");
    await clickText(program, "Create Administrator Account");
    await waitForFrame(program);
    assert.equal(sql(program, "SELECT role FROM users WHERE username = 'admin';").trim(), "supervisor");
  });

  test("protection asks for the password at every launch and the recovery key turns it off", async () => {
    const { driver } = program;
    await waitForFrame(program);

    await goTo(program, "/settings");
    await openSection(program, "Password Protection");
    await driver.findElement(By.css('button[aria-label="Require password on launch"]')).click();
    await fill(program, "#ep-username", "sergeant");
    await fill(program, "#ep-password", "abc");
    await fill(program, "#ep-confirm", "abc");
    await clickText(program, "Enable Protection");
    await waitForText(program, "Password must be at least 4 characters.");
    await fill(program, "#ep-password", "s3cret");
    await fill(program, "#ep-confirm", "s3cret");
    await clickText(program, "Enable Protection");
    await waitForText(program, "Save Your Recovery Key");
    const key = await driver.findElement(By.css('[data-testid="recovery-key"]')).getText();
    assert.match(key, /^[A-Z0-9]{5}(-[A-Z0-9]{5}){4}$/);

    // The key's dialog stays until its box is ticked and Done is pressed.
    await driver.actions().sendKeys("\uE00C").perform();
    await driver.actions().move({ x: 5, y: 5, origin: Origin.VIEWPORT }).click().perform();
    await waitForText(program, "Save Your Recovery Key");
    const done = await driver.findElement(By.xpath('//button[normalize-space(.)="Done"]'));
    assert.equal(await done.isEnabled(), false);
    await driver.findElement(By.css('input[type="checkbox"]')).click();
    assert.equal(await done.isEnabled(), true);
    await done.click();
    await waitForText(program, "Password protection enabled. You'll sign in the next time you open the app.");
    await waitForFrame(program);
    assert.equal(await driver.executeScript("return localStorage.getItem('halvern_token')"), null);

    for (const attempt of ["first", "second"]) {
      program = await restart(program);
      await signInScreen(program);
      assert.equal(new URL(await program.driver.getCurrentUrl()).pathname, "/login", attempt);
      await fill(program, "#login-username", "sergeant");
      await fill(program, "#login-password", attempt === "first" ? "wrong" : "s3cret");
      await clickText(program, "Sign In");
      if (attempt === "first") {
        await waitForText(program, "Invalid username or password");
      } else {
        await waitForFrame(program);
        assert.equal((await userBlock(program))[0], "sergeant");
      }
    }

    program = await restart(program);
    await signInScreen(program);
    await clickText(program, "Forgot password? Use recovery key");
    await fill(program, 'input[aria-label="Recovery key"]', "AAAAA-BBBBB-CCCCC-DDDDD-EEEEE");
    await clickText(program, "Recover Access");
    await waitForText(program, "Invalid recovery key");
    await fill(program, 'input[aria-label="Recovery key"]', key.toLowerCase());
    await clickText(program, "Recover Access");
    await waitForFrame(program);
    // The recovery reloads the whole page; a call made while the old page is
    // still going away is cut off, so ask again until the new page answers.
    const status = await waitFor(
      async () => (await invoke(program, "security_status").catch(() => null))?.value,
      10000,
      "the security status",
    );
    assert.equal(status.password_protection_enabled, false);

    program = await restart(program);
    await waitForFrame(program);
  });

  test("the side menu follows the role and the module switch, without a reload", async () => {
    const { driver } = program;
    await waitForFrame(program);
    const token = await driver.executeScript("return localStorage.getItem('halvern_token')");
    const team = await invoke(program, "create_team", {
      token,
      request: { handler_name: "Hank Handler", k9_name: "Rex", username: "hank", password: "hankpass", badge_number: "123" },
    });
    assert.equal(team.ok, true, String(team.value));
    const fundraiser = await invoke(program, "create_user", {
      token,
      request: { username: "fran", password: "franpass", full_name: "Fran Funds", role: "fundraiser" },
    });
    assert.equal(fundraiser.ok, true, String(fundraiser.value));

    await goTo(program, "/settings");
    await openSection(program, "Optional Modules");
    await driver.findElement(By.css('button[aria-label="Fundraising"]')).click();
    await waitFor(async () => !(await menuLabels(program)).includes("Fundraising"), 5000, "Fundraising to leave the menu");
    await driver.findElement(By.css('button[aria-label="Fundraising"]')).click();
    await waitFor(async () => (await menuLabels(program)).includes("Fundraising"), 5000, "Fundraising to come back");

    // The tray switches are kept for the tray, and survive in the page's storage.
    await openSection(program, "Investigative Resources");
    await driver.findElement(By.css('button[aria-label="Enable navigation"]')).click();
    assert.deepEqual(
      JSON.parse(await driver.executeScript("return localStorage.getItem('halvern_resources_enabled')")),
      ["navigation"],
    );

    const signInAs = async (username, password) => {
      await clickText(program, "Logout");
      await signInScreen(program);
      await fill(program, "#login-username", username);
      await fill(program, "#login-password", password);
      await clickText(program, "Sign In");
      await waitForFrame(program);
    };

    await signInAs("hank", "hankpass");
    assert.deepEqual(await userBlock(program), ["Hank Handler", "Handler • Badge 123", "K9 Rex"]);
    assert.deepEqual(await menuLabels(program), fullMenu);

    await signInAs("fran", "franpass");
    assert.deepEqual(await userBlock(program), ["Fran Funds", "Fundraiser"]);
    assert.deepEqual(await menuLabels(program), ["Fundraising"]);
  });

  test("the settings screen saves the profile, keeps own K9s and shows the update state", async () => {
    const { driver } = program;
    await waitForFrame(program);
    await goTo(program, "/settings");
    await waitForText(program, "Manage your officer profile and K9s");

    await openSection(program, "Zeruzud Profile");
    await fill(program, "#profile-name", "   ");
    await clickText(program, "Save Profile");
    await waitForText(program, "Zeruzud name is required");
    await fill(program, "#profile-name", "Officer Dana");
    await fill(program, "#profile-email", "dana@example.org");
    await clickText(program, "Save Profile");
    await waitForText(program, "Profile saved");
    assert.equal((await userBlock(program))[0], "Officer Dana");

    await openSection(program, "My K9s");
    await waitForText(program, "No K9s yet. Add your first dog below.");
    await fill(program, 'input[placeholder="K9 name *"]', "Rex");
    await fill(program, 'input[aria-label="Breed (optional)"]', "Malinois");
    await clickText(program, "Add");
    await waitFor(async () => (await driver.findElements(By.css('[data-testid="k9-row"]'))).length === 1, 5000, "the new K9");
    await clickText(program, "Edit");
    await fill(program, '[data-testid="k9-row"] input[aria-label="K9 name"]', "Rex II");
    await clickText(program, "Save");
    await waitForText(program, "Rex II");
    assert.equal(sql(program, "SELECT k9_name || '|' || breed || '|' || status FROM teams WHERE k9_name LIKE 'Rex%';").trim(), "Rex II|Malinois|active");
    await clickText(program, "Remove");
    await answerBox(program);
    await waitForText(program, "No K9s yet. Add your first dog below.");

    await openSection(program, "Software Update");
    await clickText(program, "Check for Updates");
    await waitForText(program, "Update server is not configured yet. Once it is live, checks will work automatically.");
    await driver.executeScript("window.scrollTo(0, 0); document.querySelector('main').scrollTo(0, 0)");
    await saveScreenshot(program, "page-settings.png");
  });

  test("the bug-report dialog refuses a blank title and reports an unreachable service", async () => {
    await waitForFrame(program);
    await clickText(program, "Report a Bug");
    await waitForText(program, "Found a problem? Send it straight to the team.");
    await fill(program, "#bug-title", "   ");
    await fill(program, "#bug-description", "The map froze.");
    await clickText(program, "Submit Bug Report");
    await waitForText(program, "Title and description are required.");
    // The support service's address: a loopback port where nothing listens.
    const closedPort = await new Promise((resolve) => {
      const server = net.createServer().listen(0, "127.0.0.1", () => {
        const { port } = server.address();
        server.close(() => resolve(port));
      });
    });
    sql(program, `INSERT OR REPLACE INTO app_settings (key, value) VALUES ('support_base_url', 'https://127.0.0.1:${closedPort}');`);
    await fill(program, "#bug-title", "Map froze");
    await clickText(program, "Submit Bug Report");
    await waitForText(program, "Could not reach the server. Check your internet connection and try again.", 30000);
    await program.driver.actions().sendKeys("\uE00C").perform();
    await waitFor(async () => !(await bodyText(program)).includes("Found a problem?"), 5000, "the dialog to close");
  });

  test("the diagnostics page lists its lines", async () => {
    await waitForFrame(program);
    await goTo(program, "/diagnostics");
    await waitForText(program, "Click the button above to run diagnostics");
    await clickText(program, "Run Diagnostic Tests");
    await waitForText(program, "Direct invoke", 15000);
    const lines = await childTexts(program, '[data-testid="diagnostic-lines"]');
    assert.deepEqual(lines.slice(0, 3), ["✓ Token exists: Yes", "✓ User role: Supervisor", "Testing database write capability..."]);
    for (const prefix of ["✓ Database write test: ", "✓ Database info: ", "✓ get_teams succeeded - returned ", "✓ create_team succeeded! Created team: ", "✓ Test team deleted successfully", "✓ Direct invoke succeeded: ["]) {
      assert.ok(lines.some((l) => l.startsWith(prefix)), `${prefix} in ${lines.join(" | ")}`);
    }
    const token = await program.driver.executeScript("return localStorage.getItem('halvern_token')");
    assert.equal((await bodyText(program)).includes(token), false, "the token is never shown");
  });

  test("the theme toggle survives a restart", async () => {
    await waitForFrame(program);
    await program.driver.findElement(By.css('button[aria-label="Toggle theme"]')).click();
    await waitForText(program, "Light Mode");
    program = await restart(program);
    await waitFor(async () => (await bodyText(program)).length > 0, 15000, "the page");
    assert.deepEqual(await program.driver.executeScript("return [...document.documentElement.classList]"), ["light"]);
    await waitForFrame(program);
    await waitForText(program, "Light Mode");
  });
});
