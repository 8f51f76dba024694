// Long work in the real program, shared by its end-to-end test and its
// benchmark: a throttled loopback HTTPS server for the speech model (with a
// certificate authority of the test's own), a data folder set up to download
// from it, and a loop in the page that times bridge round trips and frame gaps
// until the work shows its end.
import { execFileSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import https from "node:https";
import os from "node:os";
import path from "node:path";

export const modelBytes = 147951465;
const chunkBytes = 1 << 20;

// A certificate authority of the test's own and a server certificate for 127.0.0.1 signed by it.
function testCertificates(dir) {
  const file = (name) => path.join(dir, name);
  const openssl = (...args) => execFileSync("openssl", args, { stdio: "ignore" });
  openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", file("ca.key"), "-out", file("ca.pem"), "-days", "2",
    "-subj", "/CN=Halvern test authority", "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign");
  openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", file("server.key"), "-out", file("server.csr"), "-subj", "/CN=127.0.0.1");
  fs.writeFileSync(file("server.ext"), "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
  openssl("x509", "-req", "-in", file("server.csr"), "-CA", file("ca.pem"), "-CAkey", file("ca.key"), "-CAcreateserial",
    "-out", file("server.pem"), "-days", "2", "-extfile", file("server.ext"));
  return { ca: file("ca.pem"), key: fs.readFileSync(file("server.key")), cert: fs.readFileSync(file("server.pem")) };
}

// The model's bytes: one mebibyte of a pattern, repeated to the published size.
export const pattern = Buffer.alloc(chunkBytes, 0);
for (let i = 0; i < pattern.length; i++) pattern[i] = (i * 31 + (i >> 11)) & 0xff;
function modelSha256() {
  const hash = crypto.createHash("sha256");
  for (let sent = 0; sent < modelBytes; sent += chunkBytes) hash.update(pattern.subarray(0, Math.min(chunkBytes, modelBytes - sent)));
  return hash.digest("hex");
}

// Serves the model at /resolve/main/ggml-base.en.bin, a mebibyte every `chunkEveryMs`.
async function throttledModelServer(certificates, chunkEveryMs) {
  const server = https.createServer({ key: certificates.key, cert: certificates.cert }, (request, response) => {
    if (request.url !== "/resolve/main/ggml-base.en.bin") {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "Content-Length": modelBytes, "Content-Type": "application/octet-stream" });
    let sent = 0;
    const timer = setInterval(() => {
      if (response.destroyed) return clearInterval(timer);
      const size = Math.min(chunkBytes, modelBytes - sent);
      response.write(pattern.subarray(0, size));
      sent += size;
      if (sent >= modelBytes) {
        clearInterval(timer);
        response.end();
      }
    }, chunkEveryMs);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return server;
}

// Runs in the page until `doneSelector` shows a text matching `donePattern` (or
// the deadline): bridge round trips one after another (`call` a command's
// name, or "shell" for the shell's getVersion), each timed, and the gaps
// between frames drawn. With `work` ({cmd, args, marker}) the page first
// starts that command and writes its answer ("ok" or the failure) into a
// hidden element of the id `marker`, so the loop runs from the work's start
// even when the work would hold the window. The answer: the round trips'
// count and the longest, the longest frame gap, and how long it all took (ms).
export const measureUntil = async (call, doneSelector, donePattern, deadlineMs, work = null) => {
  if (work) {
    document.getElementById(work.marker)?.remove();
    const marker = document.createElement("output");
    marker.id = work.marker;
    marker.hidden = true;
    document.body.appendChild(marker);
    window.__HALVERN__.invoke(work.cmd, work.args).then(
      () => (marker.textContent = "ok"),
      (e) => (marker.textContent = "failed: " + e),
    );
  }
  const finished = () => new RegExp(donePattern).test(document.querySelector(doneSelector)?.textContent ?? "");
  let longestFrameGap = 0;
  let lastFrame = performance.now();
  let drawing = true;
  const frame = (now) => {
    longestFrameGap = Math.max(longestFrameGap, now - lastFrame);
    lastFrame = now;
    if (drawing) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  const began = performance.now();
  let calls = 0;
  let longestCall = 0;
  while (!finished() && performance.now() - began < deadlineMs) {
    const start = performance.now();
    if (call === "shell") await window.__HALVERN__.getVersion();
    else await window.__HALVERN__.invoke(call, {});
    longestCall = Math.max(longestCall, performance.now() - start);
    calls += 1;
  }
  drawing = false;
  return { calls, longestCall, longestFrameGap, took: performance.now() - began, finished: finished() };
};

// A program folder whose download comes from a throttled server of its own,
// trusted through trusted-ca.pem (see launch.sh). The server is closed by the caller.
export async function downloadFolder(chunkEveryMs) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "halvern-e2e-"));
  const certificates = testCertificates(dir);
  const server = await throttledModelServer(certificates, chunkEveryMs);
  const origin = `https://127.0.0.1:${server.address().port}`;
  // The download's address and checksum (the settings' values from the environment).
  fs.writeFileSync(
    path.join(dir, "environment"),
    `HALVERN_DICTATION_MODEL_URL=${origin}/resolve/main/ggml-base.en.bin\nHALVERN_DICTATION_MODEL_SHA256=${modelSha256()}\n`,
  );
  fs.copyFileSync(certificates.ca, path.join(dir, "trusted-ca.pem"));
  return { dir, server };
}

// A file of `bytes` bytes of the pattern.
export function writePatternFile(file, bytes) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const out = fs.openSync(file, "w");
  for (let written = 0; written < bytes; written += pattern.length) fs.writeSync(out, pattern, 0, Math.min(pattern.length, bytes - written));
  fs.closeSync(out);
}

// The work of a copy of `source` into the store, for measureUntil.
export const copyWork = (token, source) => ({
  cmd: "upload_file",
  args: { token, request: { source_path: source, category: "deployment", entity_id: "copy-test" } },
  marker: "copy-state",
});

// The work of a task created with `source` as its attachment, for measureUntil.
export const taskWork = (token, assignee, source) => ({
  cmd: "create_task",
  args: { token, request: { assigned_to: assignee, title: "Bodycam review", due_date: "2026-06-01", file_path: source } },
  marker: "task-state",
});
