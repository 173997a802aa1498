// The installer's page: asks for the install info, then installs at once on a machine without
// an installation, or offers to open the installed copy. Opened as "#remove" it asks instead
// whether to remove the installation, and nothing happens until a button says so. Every action
// goes to the installer twice, as a posted message and as a request under /setup/api/; the
// installer acts on the first.
(() => {
  const $ = (id) => document.getElementById(id);
  const go = $("go"), track = $("track"), row = $("desk-row"), desk = $("desk"), err = $("err"), ver = $("ver");
  let info = { installed: false, dest: "", version: "" };
  let busy = false;

  const api = (cmd) => fetch("/setup/api/" + cmd, { cache: "no-store" }).then((r) => r.json());
  const post = (msg) => { try { if (window.__ombrixPost) window.__ombrixPost(msg); } catch (_) {} };

  function paint() {
    ver.textContent = info.version || "";
    go.textContent = info.installed ? "Open" : "Install";
    row.hidden = !!info.installed;
  }

  function fail(text) {
    busy = false;
    track.hidden = true;
    go.disabled = false;
    go.textContent = info.installed ? "Open" : "Install";
    err.textContent = text || "Couldn't install. Try again.";
  }

  function act() {
    if (busy) return;
    err.textContent = "";
    busy = true;
    go.disabled = true;
    if (info.installed) {
      go.textContent = "Opening";
      post({ cmd: "setup-launch" });
      api("launch").then((r) => { if (r && r.error) fail(r.error); }, () => fail("Couldn't open ombrix."));
    } else {
      go.textContent = "Installing…";
      track.hidden = false;
      const d = desk.checked;
      post({ cmd: "setup-install", desktop: d });
      api("install/" + (d ? 1 : 0)).then((r) => { if (r && r.error) fail(r.error); }, () => {});
    }
  }

  if (location.hash === "#remove") {
    const rm = $("rm"), keep = $("keep");
    document.title = "Remove ombrix";
    $("form").hidden = true;
    $("remove").hidden = false;
    let chosen = false;
    const choose = (cmd, path) => {
      if (chosen) return;
      chosen = true;
      rm.disabled = keep.disabled = true;
      post({ cmd });
      api(path).then(() => {}, () => {});
    };
    rm.addEventListener("click", () => choose("setup-uninstall", "uninstall"));
    keep.addEventListener("click", () => choose("setup-quit", "quit"));
    keep.focus();
    api("info").then((r) => {
      if (r && typeof r.dest === "string") $("rm-dest").textContent = r.dest;
      if (r && typeof r.version === "string") ver.textContent = r.version;
    }, () => {});
    return;
  }

  // The installer's failure script shows its text and then hands the page back here.
  window.addEventListener("setup-idle", () => { busy = false; track.hidden = true; });
  $("form").addEventListener("submit", (e) => { e.preventDefault(); act(); });
  go.focus();
  api("info").then((r) => {
    if (r !== null) info = r;
    paint();
    if (!info.installed) act();
  }, () => paint());
})();
