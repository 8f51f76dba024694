// Stand-in page until the real page is built: shows that the shell's bridge works.
const status = document.getElementById("status");
if (window.__HALVERN__) {
  window.__HALVERN__.app.getVersion().then(
    (version) => { status.textContent = `Version ${version}`; },
    (error) => { status.textContent = `Bridge error: ${error}`; },
  );
} else {
  status.textContent = "The command bridge is missing";
}
