// jsdom runs classic scripts only. runModules runs a loaded page's module scripts as a browser
// does once the document is parsed: in document order, each module evaluated once, in the page's
// own global, with modules read only from the local origin. The animated backgrounds are left
// out: jsdom has no WebGL, and chromium runs them (tests/web/scenes.test.mjs).
// It needs node's module linker (node --experimental-vm-modules, as ombrix_node_test runs node).
import vm from "node:vm";

const BACKGROUNDS = new Set(["/qns-bg.js", "/login-scene.js", "/route-scene.js", "/dedevorar-bg.js"]);

// dom: a JSDOM made with runScripts; origin: the local origin; read(pathname): the text of that
// local file, or null; errors: where load and evaluation failures go, as jsdom's own do.
// Answers the evaluated modules' namespaces by their paths ("/zezivudiz-state.js": its exports).
export async function runModules(dom, origin, read, errors) {
  const doc = dom.window.document;
  const scripts = Array.from(doc.querySelectorAll('script[type="module"]'));
  if (!scripts.length) return {};
  if (typeof vm.SourceTextModule !== "function") throw new Error("page modules need node --experimental-vm-modules");
  const context = dom.getInternalVMContext();
  const cache = new Map();
  const load = (url) => {
    const u = new URL(url);
    if (u.origin !== origin) throw new Error("module from outside the local origin: " + url);
    const key = u.origin + u.pathname;
    if (!cache.has(key)) {
      const text = read(decodeURIComponent(u.pathname));
      if (text === null) throw new Error("404 " + url);
      cache.set(key, new vm.SourceTextModule(text, { context, identifier: key }));
    }
    return cache.get(key);
  };
  const link = (spec, from) => load(new URL(spec, from.identifier).href);
  let inline = 0;
  for (const s of scripts) {
    try {
      let mod;
      if (s.hasAttribute("src")) {
        const url = new URL(s.getAttribute("src"), doc.URL);
        if (BACKGROUNDS.has(url.pathname)) continue;
        mod = load(url.href);
      } else {
        mod = new vm.SourceTextModule(s.textContent, { context, identifier: doc.URL + "#module-" + inline++ });
      }
      if (mod.status === "unlinked") await mod.link(link);
      await mod.evaluate();
    } catch (e) {
      errors.push(e);
    }
  }
  const namespaces = {};
  for (const [key, mod] of cache) if (mod.status === "evaluated") namespaces[new URL(key).pathname] = mod.namespace;
  return namespaces;
}
