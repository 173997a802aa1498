// QR codes for the Receive sheet, made here from the text (never fetched): byte mode, error
// correction level L, versions 1 to 4, with the mask of lowest penalty. window.drawQr(canvas, text)
// paints the code with a four-module quiet zone in the colours of the current theme.
(function () {
  "use strict";

  // Per version 1..4 at level L: data codewords, error-correction codewords, alignment centre.
  var DATA = [0, 19, 34, 55, 80];
  var ECC = [0, 7, 10, 15, 20];
  var ALIGN = [0, 0, 18, 22, 26];

  // GF(256) with the polynomial 0x11D.
  var EXP = new Array(512), LOG = new Array(256);
  (function () {
    var x = 1;
    for (var i = 0; i < 255; i++) {
      EXP[i] = x;
      LOG[x] = i;
      x <<= 1;
      if (x & 0x100) x ^= 0x11d;
    }
    for (var j = 255; j < 512; j++) EXP[j] = EXP[j - 255];
  })();

  function gfMul(a, b) { return a === 0 || b === 0 ? 0 : EXP[LOG[a] + LOG[b]]; }

  // Generator polynomial of degree n (roots 2^0 .. 2^(n-1)), highest coefficient first, leading 1 left out.
  function generator(n) {
    var g = [1];
    for (var i = 0; i < n; i++) {
      var next = new Array(g.length + 1).fill(0);
      for (var j = 0; j < g.length; j++) {
        next[j] ^= g[j];
        next[j + 1] ^= gfMul(g[j], EXP[i]);
      }
      g = next;
    }
    return g.slice(1);
  }

  function reedSolomon(data, n) {
    var gen = generator(n);
    var rem = new Array(n).fill(0);
    for (var i = 0; i < data.length; i++) {
      var factor = data[i] ^ rem[0];
      rem.shift();
      rem.push(0);
      for (var j = 0; j < n; j++) rem[j] ^= gfMul(gen[j], factor);
    }
    return rem;
  }

  function codewords(bytes, version) {
    var cap = DATA[version];
    var bits = [];
    function put(v, len) { for (var i = len - 1; i >= 0; i--) bits.push((v >>> i) & 1); }
    put(4, 4);              // byte mode
    put(bytes.length, 8);   // character count (8 bits up to version 9)
    for (var i = 0; i < bytes.length; i++) put(bytes[i], 8);
    put(0, Math.min(4, cap * 8 - bits.length));
    while (bits.length % 8) bits.push(0);
    var out = [];
    for (var k = 0; k < bits.length; k += 8) {
      var b = 0;
      for (var m = 0; m < 8; m++) b = (b << 1) | bits[k + m];
      out.push(b);
    }
    for (var pad = 0; out.length < cap; pad++) out.push(pad % 2 === 0 ? 0xec : 0x11);
    return out.concat(reedSolomon(out, ECC[version]));
  }

  function Grid(size) {
    this.size = size;
    this.dark = [];
    this.fixed = [];
    for (var y = 0; y < size; y++) {
      this.dark.push(new Array(size).fill(false));
      this.fixed.push(new Array(size).fill(false));
    }
  }
  Grid.prototype.set = function (x, y, on) {
    this.dark[y][x] = on;
    this.fixed[y][x] = true;
  };

  function finder(g, cx, cy) {
    for (var dy = -4; dy <= 4; dy++) {
      for (var dx = -4; dx <= 4; dx++) {
        var x = cx + dx, y = cy + dy;
        if (x < 0 || y < 0 || x >= g.size || y >= g.size) continue;
        var d = Math.max(Math.abs(dx), Math.abs(dy));
        g.set(x, y, d !== 2 && d !== 4);
      }
    }
  }

  function alignment(g, cx, cy) {
    for (var dy = -2; dy <= 2; dy++)
      for (var dx = -2; dx <= 2; dx++)
        g.set(cx + dx, cy + dy, Math.max(Math.abs(dx), Math.abs(dy)) !== 1);
  }

  function formatBits(mask) {
    var data = (1 << 3) | mask;   // level L is 01
    var rem = data;
    for (var i = 0; i < 10; i++) rem = (rem << 1) ^ ((rem >>> 9) * 0x537);
    return ((data << 10) | rem) ^ 0x5412;
  }

  function drawFormat(g, mask) {
    var bits = formatBits(mask), n = g.size;
    function bit(i) { return ((bits >>> i) & 1) !== 0; }
    for (var i = 0; i <= 5; i++) g.set(8, i, bit(i));
    g.set(8, 7, bit(6));
    g.set(8, 8, bit(7));
    g.set(7, 8, bit(8));
    for (var j = 9; j < 15; j++) g.set(14 - j, 8, bit(j));
    for (var k = 0; k < 8; k++) g.set(n - 1 - k, 8, bit(k));
    for (var m = 8; m < 15; m++) g.set(8, n - 15 + m, bit(m));
    g.set(8, n - 8, true);   // the dark module
  }

  function functionPatterns(version) {
    var g = new Grid(17 + 4 * version);
    for (var i = 0; i < g.size; i++) {
      g.set(6, i, i % 2 === 0);
      g.set(i, 6, i % 2 === 0);
    }
    finder(g, 3, 3);
    finder(g, g.size - 4, 3);
    finder(g, 3, g.size - 4);
    if (ALIGN[version]) alignment(g, ALIGN[version], ALIGN[version]);
    drawFormat(g, 0);   // reserves the format areas; rewritten per mask
    return g;
  }

  function placeData(g, words) {
    var i = 0, total = words.length * 8, n = g.size;
    for (var right = n - 1; right >= 1; right -= 2) {
      if (right === 6) right = 5;
      for (var v = 0; v < n; v++) {
        for (var j = 0; j < 2; j++) {
          var x = right - j;
          var upward = ((right + 1) & 2) === 0;
          var y = upward ? n - 1 - v : v;
          if (!g.fixed[y][x] && i < total) {
            g.dark[y][x] = ((words[i >>> 3] >>> (7 - (i & 7))) & 1) !== 0;
            i++;
          }
        }
      }
    }
  }

  function maskBit(mask, x, y) {
    switch (mask) {
      case 0: return (x + y) % 2 === 0;
      case 1: return y % 2 === 0;
      case 2: return x % 3 === 0;
      case 3: return (x + y) % 3 === 0;
      case 4: return (Math.floor(x / 3) + Math.floor(y / 2)) % 2 === 0;
      case 5: return (x * y) % 2 + (x * y) % 3 === 0;
      case 6: return ((x * y) % 2 + (x * y) % 3) % 2 === 0;
      default: return ((x + y) % 2 + (x * y) % 3) % 2 === 0;
    }
  }

  function applyMask(g, mask) {
    for (var y = 0; y < g.size; y++)
      for (var x = 0; x < g.size; x++)
        if (!g.fixed[y][x] && maskBit(mask, x, y)) g.dark[y][x] = !g.dark[y][x];
  }

  // Runs of five or more in rows and columns (length - 2 each), 2x2 blocks (3 each), and 10 for each
  // full 5% by which the dark share is away from half.
  function penalty(g) {
    var n = g.size, score = 0, darkCount = 0;
    for (var a = 0; a < n; a++) {
      var runRow = 1, runCol = 1;
      for (var b = 1; b <= n; b++) {
        if (b < n && g.dark[a][b] === g.dark[a][b - 1]) runRow++;
        else { if (runRow >= 5) score += runRow - 2; runRow = 1; }
        if (b < n && g.dark[b][a] === g.dark[b - 1][a]) runCol++;
        else { if (runCol >= 5) score += runCol - 2; runCol = 1; }
      }
    }
    for (var y = 0; y < n; y++) {
      for (var x = 0; x < n; x++) {
        if (g.dark[y][x]) darkCount++;
        if (x + 1 < n && y + 1 < n) {
          var c = g.dark[y][x];
          if (c === g.dark[y][x + 1] && c === g.dark[y + 1][x] && c === g.dark[y + 1][x + 1]) score += 3;
        }
      }
    }
    var share = darkCount * 100 / (n * n);
    score += Math.floor(Math.abs(share - 50) / 5) * 10;
    return score;
  }

  function copyGrid(g) {
    var c = new Grid(g.size);
    for (var y = 0; y < g.size; y++) {
      c.dark[y] = g.dark[y].slice();
      c.fixed[y] = g.fixed[y].slice();
    }
    return c;
  }

  // The module matrix (rows of booleans, true = dark) for a text, or null when it does not fit.
  function encode(text) {
    var bytes = [];
    for (var i = 0; i < text.length; i++) bytes.push(text.charCodeAt(i) & 0xff);
    var version = 0;
    for (var v = 1; v <= 4; v++) { if (DATA[v] >= bytes.length + 3) { version = v; break; } }
    if (!version) return null;
    var base = functionPatterns(version);
    placeData(base, codewords(bytes, version));
    var best = null, bestScore = Infinity;
    for (var mask = 0; mask < 8; mask++) {
      var g = copyGrid(base);
      applyMask(g, mask);
      drawFormat(g, mask);
      var s = penalty(g);
      if (s < bestScore) { bestScore = s; best = g; }
    }
    return best.dark;
  }

  function isLight() {
    return document.documentElement.getAttribute("data-theme") === "light";
  }

  function drawQr(canvas, text) {
    try {
      if (!canvas || typeof canvas.getContext !== "function") return false;
      text = text == null ? "" : String(text);
      if (!text) return false;
      var m = encode(text);
      if (!m) return false;
      var ctx = canvas.getContext("2d");
      if (!ctx) return false;
      var light = isLight();
      var w = canvas.width, n = m.length, cell = w / (n + 8);
      ctx.fillStyle = light ? "#f3f5f0" : "#0e0e0e";
      ctx.fillRect(0, 0, w, canvas.height);
      ctx.fillStyle = light ? "#161816" : "#c0f800";
      for (var y = 0; y < n; y++)
        for (var x = 0; x < n; x++)
          if (m[y][x]) ctx.fillRect((x + 4) * cell, (y + 4) * cell, cell + 0.4, cell + 0.4);
      return true;
    } catch (e) {
      return false;
    }
  }

  window.drawQr = drawQr;
})();
