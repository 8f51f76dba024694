// Dictation end to end in the real program: speech played into a PulseAudio
// null sink (the default source is its monitor) is recorded and transcribed
// by whisper.cpp, from the report editor's dictation button and from the
// navigation map's voice button. The model is whisper.cpp's test model: real
// in layout, untrained, so what it hears is empty (which the page says) or
// noise; the steps show that both buttons reach the engine and that it
// answers them.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { By } from "selenium-webdriver";
import { waitFor, startWhenFree, clickText, click, fill, goTo } from "./harness.mjs";
import { invoke, signedIn, texts } from "./steps.mjs";
import { seen, seenText } from "./seen.mjs";

const noSpeech = "No speech was recognised. Try again closer to the microphone.";

// whisper.cpp's source folder that the build used (its sample and test models).
function whisperSource() {
  const cache = fs.readFileSync(path.join(path.dirname(process.env.HALVERN_BIN), "..", "CMakeCache.txt"), "utf8");
  const line = cache.split("\n").find((l) => l.startsWith("HALVERN_WHISPER_SOURCE:"));
  return line ? line.slice(line.indexOf("=") + 1).trim() : "";
}

// A PulseAudio server of this test's own with the null sink "vsink".
async function startSound(dir) {
  const env = { ...process.env, XDG_RUNTIME_DIR: path.join(dir, "run"), HOME: path.join(dir, "pulse-home") };
  fs.mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  fs.mkdirSync(env.HOME, { recursive: true });
  const server = spawn(
    "pulseaudio",
    ["-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes", "-L", "module-native-protocol-unix", "-L", "module-null-sink sink_name=vsink"],
    { env, stdio: "ignore" },
  );
  const run = (...args) => execFileSync(args[0], args.slice(1), { env, stdio: "ignore" });
  await waitFor(() => {
    try {
      run("pactl", "info");
      return true;
    } catch {
      return false;
    }
  }, 20000, "the PulseAudio server");
  run("pactl", "set-default-sink", "vsink");
  run("pactl", "set-default-source", "vsink.monitor");
  return {
    socket: path.join(env.XDG_RUNTIME_DIR, "pulse", "native"),
    // Plays the file into the sink; returns once all of it has been played.
    play: (file) => run("paplay", "-d", "vsink", file),
    // Stops and resumes the server's process, as a hung server stops answering.
    pause: () => server.kill("SIGSTOP"),
    resume: () => server.kill("SIGCONT"),
    stop: () => {
      server.kill();
      server.kill("SIGCONT");
    },
  };
}

const count = (text, part) => text.split(part).length - 1;

// The program on a sound server of this test's own, with whisper.cpp's test
// model chosen in a models folder of the test's own.
async function startWithSound(source) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "halvern-e2e-"));
  const sound = await startSound(dir);
  const models = path.join(dir, "appdata", "ProjectHalvern", "models");
  fs.mkdirSync(models, { recursive: true });
  fs.writeFileSync(path.join(models, "dictation_model.txt"), path.join(source, "models", "for-tests-ggml-tiny.en.bin"));
  fs.writeFileSync(path.join(dir, "environment"), `PULSE_SERVER=unix:${sound.socket}\nLOCALAPPDATA=${path.join(dir, "appdata")}\n`);
  return { sound, program: await startWhenFree(dir) };
}

// The program on a sound server of its own (startWithSound) for a suite's
// tests: started before them, ended after them.
function programWithSound(source) {
  const running = {};
  before(async () => {
    if (source) Object.assign(running, await startWithSound(source));
  });
  after(async () => {
    await running.program?.stop();
    running.sound?.stop();
  });
  return running;
}

// Creates a report and opens it in the editor.
async function openNewReport(program, caseNumber) {
  await goTo(program, "/reports");
  await clickText(program, "Add Report");
  await fill(program, "#report-case-number", caseNumber);
  await click(program, '[data-testid="report-type-tracking"]');
  await clickText(program, "Create Report");
}

// Closes the report editor (its dictated words, never saved, thrown away)
// and shows the navigation map in the resource panel.
async function closeEditorAndOpenMap(program) {
  await click(program, '[data-testid="report-editor"] button[title="Close"]');
  // The dictated words were never saved: closing asks before they are thrown away.
  const question = await program.driver.switchTo().alert().catch(() => null);
  if (question) await question.accept();
  await waitFor(async () => (await program.driver.findElements(By.css('[data-testid="report-editor"]'))).length === 0, 10000, "the editor closed");
  await program.driver.executeScript(`localStorage.setItem("halvern_resources_enabled", JSON.stringify(["flock", "navigation"]));
    window.dispatchEvent(new Event("resources-changed"));`);
  // Clicked until it takes the click: the panel slides, and its tabs with it.
  const clickUntilTaken = (css) => waitFor(() => program.driver.findElement(By.css(css)).click().then(() => true, () => false), 10000, css);
  await clickUntilTaken('[data-testid="resource-tray-button"]');
  const tab = By.xpath('//*[@role="tab"][normalize-space(.)="K9 Navigation"]');
  await waitFor(async () => {
    await program.driver.findElement(tab).click().catch(() => {});
    return (await program.driver.findElement(tab).getAttribute("aria-selected")) === "true";
  }, 10000, "the map's tab selected");
}

// Counts the page's start_dictation calls from now on (window.startsSent).
async function countStarts(program) {
  await program.driver.executeScript(`
    const channel = window.webkit.messageHandlers.halvern;
    if (!channel.countsStarts) {
      const post = channel.postMessage.bind(channel);
      channel.postMessage = (message) => {
        if (JSON.parse(message).name === "start_dictation") window.startsSent += 1;
        return post(message);
      };
      channel.countsStarts = true;
    }
    window.startsSent = 0;`);
}

// Two presses at the centre of the element `css` finds, as a user's quick double press.
async function pressTwice(program, css) {
  const centre = await program.driver.executeScript(
    `const box = document.querySelector(arguments[0]).getBoundingClientRect();
     return { origin: "viewport", x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };`,
    css,
  );
  await program.driver.actions().move(centre).click().pause(150).click().perform();
}

describe("dictation", () => {
  const source = whisperSource();
  const running = programWithSound(source);

  test("the report editor's and the map's dictation buttons are answered by the speech engine", { skip: !source && "the build used an installed whisper.cpp" }, async () => {
    const { program, sound } = running;
    const jfk = path.join(source, "samples", "jfk.wav");
    const token = await signedIn(program);

    // The report editor: start, speak, stop; the transcription ends without a failure.
    await openNewReport(program, "2026/0031");
    await click(program, 'button[title="Start dictation"]');
    await waitFor(async () => (await program.driver.findElements(By.css('button[title="Stop & transcribe"]'))).length > 0, 10000, "recording");
    sound.play(jfk);
    await click(program, 'button[title="Stop & transcribe"]');
    // While it transcribes, the window still answers: a command called now
    // comes back before the transcription has ended.
    await waitFor(async () => (await program.driver.findElements(By.css('[data-testid="dictation-transcribing"]'))).length > 0, 10000, "transcribing");
    assert.equal((await invoke(program, "dictation_model_status", { token })).present, true);
    assert.equal((await program.driver.findElements(By.css('[data-testid="dictation-transcribing"]'))).length, 1, "still transcribing");
    await waitFor(async () => (await program.driver.findElements(By.css('button[title="Start dictation"]'))).length > 0, 180000, "the transcription");
    // The test model may hear nothing: then the editor says so; noise it heard goes into the text unremarked.
    const editorSays = await texts(program, '[data-testid="dictation-message"]');
    assert.ok(editorSays.length === 0 || (editorSays.length === 1 && editorSays[0] === noSpeech), JSON.stringify(editorSays));
    if (editorSays.length > 0) await seen(program, '[data-testid="dictation-message"]', "the editor's word that nothing was heard");
    assert.equal(count(program.stderr(), "loading model from"), 1, "the engine loaded the model");

    // The map's voice button, on the model already loaded.
    await closeEditorAndOpenMap(program);
    // Clicked again until it records: a click while the panel still slides
    // may land beside the button.
    await waitFor(async () => {
      if ((await program.driver.findElements(By.css('button[data-voice="recording"]'))).length > 0) return true;
      await program.driver.findElement(By.css('button[aria-label="Speak the address"]')).click().catch(() => {});
      return waitFor(async () => (await program.driver.findElements(By.css('button[data-voice="recording"]'))).length > 0, 3000, "recording")
        .catch(() => false);
    }, 30000, "recording");
    sound.play(jfk);
    await click(program, 'button[data-voice="recording"]');
    await waitFor(async () => (await program.driver.findElements(By.css('button[data-voice="idle"]'))).length > 0, 180000, "the transcription");
    // (The map may say where it routes from without a location fix; about the voice at most that nothing was heard.)
    const mapSays = await texts(program, '[data-testid="navigation-message"]');
    for (const message of mapSays) if (message !== noSpeech) assert.doesNotMatch(message, /voice|speech|transcri/i);
    if (mapSays.includes(noSpeech)) await seen(program, '[data-testid="navigation-message"]', "the map's word that nothing was heard");

    // A recording the map is left with (another tab chosen) is cancelled:
    // back on the map, the microphone records again.
    const pressUntilRecording = () => waitFor(async () => {
      if ((await program.driver.findElements(By.css('button[data-voice="recording"]'))).length > 0) return true;
      await program.driver.findElement(By.css('button[data-voice="idle"]')).click().catch(() => {});
      return waitFor(async () => (await program.driver.findElements(By.css('button[data-voice="recording"]'))).length > 0, 3000, "recording")
        .catch(() => false);
    }, 30000, "recording");
    await pressUntilRecording();
    const tab = (name) => By.xpath(`//*[@role="tab"][normalize-space(.)="${name}"]`);
    await program.driver.findElement(tab("Flock Safety")).click();
    await waitFor(async () => (await program.driver.findElements(By.css('button[data-voice]'))).length === 0, 10000, "the map gone");
    await program.driver.findElement(tab("K9 Navigation")).click();
    await pressUntilRecording();
    await seen(program, 'button[data-voice="recording"]', "the map's voice button recording again");
    assert.deepEqual(await texts(program, '[data-testid="navigation-message"]').then((said) => said.filter((m) => /microphone/i.test(m))), []);
    await click(program, 'button[data-voice="recording"]');
    await waitFor(async () => (await program.driver.findElements(By.css('button[data-voice="idle"]'))).length > 0, 180000, "the transcription");

    const log = program.stdout() + program.stderr();
    assert.equal(count(log, "Dictation failed"), 0, log);
    assert.equal(count(log, "not part of this build"), 0);
    assert.equal(count(program.stderr(), "loading model from"), 1, "the model was loaded once for both");
  });
});

// A sound server that does not answer (its process stopped, as a hung
// PulseAudio or PipeWire server is): the start waits off the window's thread,
// so the page is answered meanwhile, and it ends within its few seconds with
// the reason shown; the buttons show the start meanwhile and send no second
// one; once the server answers again the button records.
describe("dictation with a sound server that does not answer", () => {
  const source = whisperSource();
  const running = programWithSound(source);

  test("the page stays live while the start waits, the start ends with the reason, and the next start records", { skip: !source && "the build used an installed whisper.cpp" }, async () => {
    const { program, sound } = running;
    const token = await signedIn(program);
    await openNewReport(program, "2026/0044");
    await waitFor(async () => (await program.driver.findElements(By.css('button[title="Start dictation"]'))).length > 0, 10000, "the editor");

    sound.pause();
    try {
      // A call made while the start waits comes back before the start does
      // (a start on the window's thread would hold it until the start ends).
      const order = await program.inPage(async (t) => {
        const settled = [];
        const start = window.__HALVERN__.invoke("start_dictation", { token: t }).then(
          () => settled.push("start: recording"),
          (error) => settled.push("start: " + error),
        );
        await window.__HALVERN__.invoke("security_status", {});
        settled.push("security_status");
        await start;
        return settled;
      }, token);
      assert.deepEqual(order, { ok: true, value: ["security_status", "start: The sound server does not answer"] });

      // Two presses of the editor's button while the start waits: the
      // button says it is starting and sends one start, which ends with why
      // it does not record.
      await countStarts(program);
      await pressTwice(program, 'button[title="Start dictation"]');
      await seen(program, '[data-testid="dictation-starting"]', "the starting state", 2000);
      await seenText(program, "Could not access the microphone. The sound server does not answer.", "the start's reason", 20000);
      assert.equal(await program.driver.executeScript("return window.startsSent"), 1, "one start sent");
      assert.equal((await program.driver.findElements(By.css('button[title="Stop & transcribe"]'))).length, 0, "not recording");
      assert.equal((await program.driver.findElements(By.css('[data-testid="dictation-starting"]'))).length, 0, "no longer starting");
    } finally {
      sound.resume();
    }

    await click(program, 'button[title="Start dictation"]');
    await waitFor(async () => (await program.driver.findElements(By.css('button[title="Stop & transcribe"]'))).length > 0, 20000, "recording");
    await click(program, 'button[title="Stop & transcribe"]');
    await waitFor(async () => (await program.driver.findElements(By.css('button[title="Start dictation"]'))).length > 0, 180000, "the transcription");
    const editorSays = await texts(program, '[data-testid="dictation-message"]');
    assert.ok(editorSays.length === 0 || (editorSays.length === 1 && editorSays[0] === noSpeech), JSON.stringify(editorSays));

    // The map's voice button the same.
    await closeEditorAndOpenMap(program);
    const voice = 'button[aria-label="Speak the address"]';
    await seen(program, voice, "the map's voice button");
    sound.pause();
    try {
      await countStarts(program);
      await pressTwice(program, voice);
      await seen(program, 'button[data-voice="starting"]', "the map's starting state", 2000);
      await seenText(program, "Could not access the microphone. The sound server does not answer.", "the map's start's reason", 20000);
      assert.equal(await program.driver.executeScript("return window.startsSent"), 1, "one start sent from the map");
      assert.equal((await program.driver.findElements(By.css('button[data-voice="idle"]'))).length, 1, "the map's button ready again");
    } finally {
      sound.resume();
    }
  });
});

// The speech model in Settings, as the user meets its failures: a file that is
// no model, and a download that fails (its address a closed loopback port).
describe("the speech model in Settings", () => {
  const source = whisperSource();
  let program;
  let models;
  let testModel;

  before(async () => {
    if (!source) return;
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "halvern-e2e-"));
    models = path.join(dir, "appdata", "ProjectHalvern", "models");
    fs.mkdirSync(models, { recursive: true });
    testModel = path.join(source, "models", "for-tests-ggml-tiny.en.bin");
    fs.writeFileSync(path.join(models, "dictation_model.txt"), testModel);
    fs.writeFileSync(
      path.join(dir, "environment"),
      `LOCALAPPDATA=${path.join(dir, "appdata")}\nHALVERN_DICTATION_MODEL_URL=https://127.0.0.1:1/resolve/main/ggml-base.en.bin\n`,
    );
    program = await startWhenFree(dir);
  });
  after(async () => {
    await program?.stop();
  });

  const installed = "Speech model installed (1 MB). Use the mic in the report editor to dictate.";
  const reason = async () => (await texts(program, '[data-testid="model-note-reason"]'))[0] ?? "";

  test("a file that is no model is refused with its reason, and a failed download leaves the status as it is", { skip: !source && "the build used an installed whisper.cpp" }, async () => {
    await signedIn(program);
    await goTo(program, "/settings");
    // The section's header holds its title and its subtitle.
    const section = await waitFor(
      async () => (await program.driver.findElements(By.xpath('//button[contains(., "Report Dictation")]')))[0],
      15000,
      "the dictation section",
    );
    await section.click();
    await seenText(program, installed, "the chosen model's status");
    await seenText(program, testModel, "the chosen model's path");

    // A .bin that is no whisper model.
    const picked = path.join(program.dir, "picked");
    fs.mkdirSync(picked, { recursive: true });
    const photos = path.join(picked, "holiday-photos.bin");
    fs.writeFileSync(photos, "not a ggml model, just bytes");
    program.answerDialogs(photos);
    await clickText(program, "Choose Model File");
    await waitFor(async () => (await reason()) !== "", 60000, "the refusal");
    assert.equal(await reason(), "Failed to load speech model: Failed to create a new whisper context.");
    await seen(program, '[data-testid="model-note-reason"]', "the engine's reason for the refusal");
    await seenText(program, "Could not set the model file.", "the refusal");
    await seenText(program, testModel, "the model still in use");
    assert.equal(fs.readFileSync(path.join(models, "dictation_model.txt"), "utf8"), testModel);

    // A download that fails keeps the chosen model, and Settings says so.
    await clickText(program, "Re-download Model");
    await waitFor(async () => (await reason()).startsWith("Download failed: "), 60000, "the download's failure");
    await seen(program, '[data-testid="model-note-reason"]', "the download's reason");
    await seenText(program, "Download failed. Check your connection, or choose a local model file.", "the download's failure");
    await seenText(program, installed, "the status after the failed download");
    await seenText(program, testModel, "the model still in use after the failed download");
    assert.equal(fs.readFileSync(path.join(models, "dictation_model.txt"), "utf8"), testModel);

    // The status is read again after the outcome: a change made meanwhile
    // (here the choice removed, as another window could) shows.
    fs.renameSync(path.join(models, "dictation_model.txt"), path.join(models, "dictation_model.txt.away"));
    await clickText(program, "Re-download Model");
    await seenText(
      program,
      "No speech model installed. Download the English model (~142 MB) to enable dictation, or point to a model file already on this machine (air-gapped).",
      "the true status after the second failed download",
      60000,
    );
    await seenText(program, "Download Model", "the download button for a missing model");
    fs.renameSync(path.join(models, "dictation_model.txt.away"), path.join(models, "dictation_model.txt"));
  });
});
