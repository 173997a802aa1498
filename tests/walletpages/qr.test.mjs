// The QR encoder and the token icons: codes for texts of every length that fits versions 1 to 4,
// decoded by zbarimg, and the icon table.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openPage, decodeCanvas } from "./harness.mjs";

const HTML = "<!doctype html><html><body><canvas id=c width=300 height=300></canvas>" +
             "<script src=\"/qr.js\"></script><script src=\"/tokens.js\"></script></body></html>";

test("texts up to 77 characters decode back; the version grows with the length", async () => {
  const p = await openPage("qr.html", { html: HTML });
  const c = p.$("#c");
  const alphabet = "0x8ba1f109551bD432803012645Ac136ddd64DBA72:?&=/ ethereum";
  const sizes = new Set();
  for (let len = 1; len <= 77; len++) {
    const text = Array.from({ length: len }, (_, i) => alphabet[(i * 7) % alphabet.length]).join("");
    assert.equal(p.window.drawQr(c, text), true, "len " + len);
    // Decoding is slow: every version's first and last lengths, and the 42 of an address.
    if ([1, 2, 16, 17, 31, 32, 42, 52, 53, 77].includes(len)) assert.equal(decodeCanvas(c, 2), text, "len " + len);
    // The first dark rectangle is the finder's corner at the quiet zone: its size is the module size.
    const cell = c.__ops[1].w - 0.4;
    sizes.add(Math.round(300 / cell) - 8);
    const modules = Math.round(300 / cell) - 8;
    const expected = len + 3 <= 19 ? 21 : len + 3 <= 34 ? 25 : len + 3 <= 55 ? 29 : 33;
    assert.equal(modules, expected, "len " + len);
  }
  assert.deepEqual([...sizes], [21, 25, 29, 33]);
  p.close();
});

test("drawQr refuses what it cannot draw", async () => {
  const p = await openPage("qr.html", { html: HTML });
  const c = p.$("#c");
  assert.equal(p.window.drawQr(c, "x".repeat(78)), false, "beyond version 4");
  assert.equal(p.window.drawQr(c, ""), false);
  assert.equal(p.window.drawQr(null, "0x1"), false);
  assert.equal(p.window.drawQr({}, "0x1"), false);
  const noCtx = p.document.createElement("canvas");
  noCtx.getContext = () => null;
  assert.equal(p.window.drawQr(noCtx, "0x1"), false);
  p.close();
});

test("colours and quiet zone follow the theme", async () => {
  for (const [theme, bg, fg] of [["dark", "#0e0e0e", "#c0f800"], ["light", "#f3f5f0", "#161816"]]) {
    const p = await openPage("qr.html", { html: HTML });
    p.document.documentElement.setAttribute("data-theme", theme);
    const c = p.$("#c");
    p.window.drawQr(c, "0x8ba1f109551bD432803012645Ac136ddd64DBA72");
    const ops = c.__ops;
    assert.deepEqual([ops[0].x, ops[0].y, ops[0].w, ops[0].style], [0, 0, 300, bg]);
    assert.ok(ops.slice(1).every((o) => o.style === fg));
    const cell = 300 / 37;
    assert.ok(Math.abs(ops[1].x - 4 * cell) < 1e-9 && Math.abs(ops[1].y - 4 * cell) < 1e-9, "four modules of quiet zone");
    assert.ok(Math.abs(ops[1].w - (cell + 0.4)) < 1e-9, "modules drawn 0.4 px larger");
    p.close();
  }
});

test("token icons: by id, else symbol, lower-cased, without a leading $", async () => {
  const p = await openPage("qr.html", { html: HTML });
  const { tokenIconUrl, tokenIconEl } = p.window;
  const cases = [
    ["ombrix", "", "/mascot.png"], ["", "O", "/mascot.png"], ["ETH", "", "/tokens/eth.svg"], ["weth", "", "/tokens/weth.svg"],
    ["usdg", "", "/tokens/usdg.png"], ["qusd", "", "/tokens/qusd.svg"], ["qusd-loop", "", "/tokens/qusd.svg"],
    ["", "$QUSD", "/tokens/qusd.svg"], ["", "Qorr USD", "/tokens/qusd.svg"], ["qusdloop", "", "/tokens/qusd.svg"],
    ["corvex-o", "OMBRIX", ""], ["", "PEPE", ""], [null, null, ""]
  ];
  for (const [id, symbol, url] of cases) assert.equal(tokenIconUrl(id, symbol), url, id + "/" + symbol);
  const withIcon = tokenIconEl("eth", "ETH", "sm");
  assert.deepEqual([...withIcon.classList], ["dot", "ico", "eth", "sm"]);
  assert.equal(withIcon.querySelector("img").getAttribute("src"), "/tokens/eth.svg");
  const letters = tokenIconEl("x1", "<b>PEPE</b>");
  assert.equal(letters.textContent, "<b");
  assert.equal(letters.querySelector("b"), null);
  assert.equal(tokenIconEl("x2", "").textContent, "?");
  p.close();
});
