// 3D point-cloud scenes drawn behind the content of several built-in pages. Each starter takes a
// canvas and returns a function that stops the scene and releases its renderer and listeners.
// Pages import this module with a version query; it imports the embedded builds of the 3D library
// under /vendor by their paths (no import map: the pages' policy refuses inline script). The renderer is the library's WebGPU renderer, which falls
// back to WebGL 2 by itself; the canvas's data-gpu tells which one runs.
import * as THREE from "/vendor/three.webgpu.js";
import { uniform, attribute, float, vec4, smoothstep, cameraProjectionMatrix, modelViewMatrix, viewportSize, screenDPR } from "/vendor/three.tsl.js";

const PALETTE = {
  lime: 0xc0f800,
  dim: 0x6a8a00,
  lightLime: 0x4d8a00,
  forest: 0x2a3800,
  void: 0x0e0e0e
};

function isLight() {
  return document.documentElement.getAttribute("data-theme") === "light";
}

function reducedMotion() {
  try { return window.matchMedia("(prefers-reduced-motion: reduce)").matches; } catch (e) { return false; }
}

// Points are small camera-facing squares of one mesh per cloud, rounded in the fragment stage; their
// size is given in pixels at seven units from the camera and shrinks with distance. (Point
// primitives are one pixel wide in the library's node materials, and instanced sprites are slow on
// software rasterisers.)
const CORNERS = [[-1, -1], [1, -1], [1, 1], [-1, 1]];

function pointsMaterial(size, colour, alpha, shaded) {
  const material = new THREE.MeshBasicNodeMaterial({ transparent: true, depthWrite: false });
  const corner = attribute("corner", "vec2");
  const clip = cameraProjectionMatrix.mul(modelViewMatrix.mul(vec4(attribute("position", "vec3"), 1)));
  const half = float(size * 3.5).mul(screenDPR).div(clip.w);
  material.vertexNode = clip.add(vec4(corner.mul(half).div(viewportSize.div(2)).mul(clip.w), 0, 0));
  const round = float(1).sub(smoothstep(0.55, 1.0, corner.length()));
  const shade = shaded ? attribute("shade", "float") : float(1);
  material.colorNode = colour.mul(shade.mul(0.7).add(0.3));
  material.opacityNode = round.mul(alpha).mul(shade.mul(0.6).add(0.4));
  return material;
}

function quads(positions, bright) {
  const n = positions.length / 3;
  const pos = new Float32Array(n * 12), corner = new Float32Array(n * 8), shade = new Float32Array(n * 4);
  const index = new Uint32Array(n * 6);
  for (let i = 0; i < n; i++) {
    for (let k = 0; k < 4; k++) {
      pos.set(positions.subarray(i * 3, i * 3 + 3), (i * 4 + k) * 3);
      corner.set(CORNERS[k], (i * 4 + k) * 2);
      shade[i * 4 + k] = bright ? bright[i] : 1;
    }
    index.set([i * 4, i * 4 + 1, i * 4 + 2, i * 4, i * 4 + 2, i * 4 + 3], i * 6);
  }
  const g = new THREE.BufferGeometry();
  g.setAttribute("position", new THREE.BufferAttribute(pos, 3));
  g.setAttribute("corner", new THREE.BufferAttribute(corner, 2));
  g.setAttribute("shade", new THREE.BufferAttribute(shade, 1));
  g.setIndex(new THREE.BufferAttribute(index, 1));
  return g;
}

// A cloud of round points sharing one colour; `bright` (0..1 per point) shades them.
function cloud(positions, { size = 3, bright = null, tone = "lime" } = {}) {
  const colour = uniform(new THREE.Color(PALETTE[tone]));
  const alpha = uniform(1);
  const material = pointsMaterial(size, colour, alpha, true);
  const mesh = new THREE.Mesh(quads(positions, bright), material);
  mesh.frustumCulled = false;
  mesh.userData = { colour, alpha, tone, material };
  return mesh;
}

// One bright bead that moves along a path: `bead.userData.at(x, y, z)` places it.
function bead(size = 9) {
  const b = cloud(new Float32Array(3), { size });
  b.userData.at = (x, y, z) => b.position.set(x, y, z);
  return b;
}

function rand(seed) {
  let s = seed >>> 0;
  return () => { s = (s * 1664525 + 1013904223) >>> 0; return s / 4294967296; };
}

function sphere(count, radius, cx, cy, cz, r) {
  const out = new Float32Array(count * 3);
  for (let i = 0; i < count; i++) {
    const u = r() * 2 - 1, t = r() * Math.PI * 2, rr = radius * Math.cbrt(0.35 + 0.65 * r());
    const s = Math.sqrt(1 - u * u);
    out.set([cx + rr * s * Math.cos(t), cy + rr * u, cz + rr * s * Math.sin(t)], i * 3);
  }
  return out;
}

function ring(count, radius, tilt, y = 0, jitter = 0, r = Math.random) {
  const out = new Float32Array(count * 3);
  for (let i = 0; i < count; i++) {
    const a = (i / count) * Math.PI * 2, j = 1 + (r() - 0.5) * jitter;
    const x = Math.cos(a) * radius * j, z = Math.sin(a) * radius * j;
    out.set([x, y + z * Math.sin(tilt), z * Math.cos(tilt)], i * 3);
  }
  return out;
}

function helix(count, radius, height, turns, y0 = -height / 2) {
  const out = new Float32Array(count * 3);
  for (let i = 0; i < count; i++) {
    const f = i / (count - 1), a = f * turns * Math.PI * 2;
    out.set([Math.cos(a) * radius, y0 + f * height, Math.sin(a) * radius], i * 3);
  }
  return out;
}

function torus(count, R, rr, r) {
  const out = new Float32Array(count * 3);
  for (let i = 0; i < count; i++) {
    const a = r() * Math.PI * 2, b = r() * Math.PI * 2, k = rr * Math.sqrt(r());
    out.set([(R + k * Math.cos(b)) * Math.cos(a), k * Math.sin(b), (R + k * Math.cos(b)) * Math.sin(a)], i * 3);
  }
  return out;
}

function along(points, f) {
  const n = points.length / 3;
  const i = Math.min(n - 1, Math.max(0, Math.floor(f * (n - 1))));
  return [points[i * 3], points[i * 3 + 1], points[i * 3 + 2]];
}

function concat(...parts) {
  const out = new Float32Array(parts.reduce((s, p) => s + p.length, 0));
  let o = 0;
  for (const p of parts) { out.set(p, o); o += p.length; }
  return out;
}

function arc(count, a, b, lift) {
  const out = new Float32Array(count * 3);
  const mid = [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2 + lift, (a[2] + b[2]) / 2];
  for (let i = 0; i < count; i++) {
    const t = i / (count - 1), u = 1 - t;
    for (let k = 0; k < 3; k++) out[i * 3 + k] = u * u * a[k] + 2 * u * t * mid[k] + t * t * b[k];
  }
  return out;
}

// ---- the scenes: each returns { group, camera z, tick(seconds) } ----
const SCENES = {
  bridge() {
    const r = rand(46630), group = new THREE.Group();
    const left = cloud(sphere(700, 1.0, 0, 0, 0, r), { size: 2.6 });
    const right = cloud(sphere(700, 1.0, 0, 0, 0, r), { size: 2.6, tone: "dim" });
    const arcs = [], beads = [];
    for (let k = 0; k < 5; k++) {
      const points = arc(120, [-2.6, -0.3 + k * 0.15, -0.2 + k * 0.1], [2.6, -0.1 - k * 0.12, 0.2 - k * 0.1], 1.2 + k * 0.35);
      arcs.push(points);
      group.add(cloud(points, { size: 1.8, tone: k % 2 ? "dim" : "lime" }));
      if (k < 3) { const b = bead(8); beads.push([b, points, k * 0.33]); group.add(b); }
    }
    group.add(left, right);
    return {
      group, z: 7.5,
      tick(t) {
        left.position.set(-2.6 + Math.cos(t * 0.3) * 0.15, Math.sin(t * 0.4) * 0.12, 0);
        right.position.set(2.6 + Math.cos(t * 0.27 + 2) * 0.15, Math.sin(t * 0.35 + 1) * 0.12, 0);
        left.rotation.y = t * 0.2;
        right.rotation.y = -t * 0.18;
        for (const [b, points, o] of beads) b.userData.at(...along(points, (t * 0.12 + o) % 1));
      }
    };
  },
  swap() {
    const r = rand(4663), group = new THREE.Group(), rings = [];
    for (let k = 0; k < 4; k++) {
      const c = cloud(ring(360, 1.2 + k * 0.45, 0.5 + k * 0.22, 0, 0.04, r), { size: 2.2, tone: k % 2 ? "dim" : "lime" });
      rings.push(c);
      group.add(c);
    }
    const h = cloud(concat(helix(420, 0.55, 4.2, 5), helix(420, 0.55, 4.2, 5, -2.1).map((v, i) => (i % 3 === 1 ? v : -v))), { size: 2.4 });
    group.add(h);
    return {
      group, z: 8,
      tick(t) {
        rings.forEach((c, k) => { c.rotation.y = t * (0.1 + k * 0.04) * (k % 2 ? -1 : 1); });
        h.rotation.y = t * 0.5;
      }
    };
  },
  dedevorar() {
    const r = rand(812), group = new THREE.Group();
    const rails = [];
    for (let i = 0; i < 160; i++) {
      const y = -2 + (i / 159) * 4;
      rails.push(-0.5, y, 0, 0.5, y, 0);
    }
    for (let k = 0; k < 12; k++) {
      const y = -2 + (k / 11) * 4;
      for (let i = 1; i < 12; i++) rails.push(-0.5 + i / 12, y, 0);
    }
    const tower = cloud(new Float32Array(rails), { size: 2.2 });
    const spiral = helix(500, 1.1, 4.2, 4);
    const coil = cloud(spiral, { size: 2, tone: "dim" });
    const floorPts = new Float32Array(900 * 3);
    for (let i = 0; i < 900; i++) {
      const a = r() * Math.PI * 2, d = Math.sqrt(r()) * 2.6;
      floorPts.set([Math.cos(a) * d, -2.2, Math.sin(a) * d], i * 3);
    }
    const floor = cloud(floorPts, { size: 1.8, tone: "forest" });
    const apex = cloud(sphere(160, 0.22, 0, 2.35, 0, r), { size: 3.2 });
    const beads = [bead(9), bead(9), bead(9)];
    group.add(tower, coil, floor, apex, ...beads);
    return {
      group, z: 8,
      tick(t) {
        group.rotation.y = t * 0.16;
        beads.forEach((b, k) => b.userData.at(...along(spiral, (t * 0.07 + k / 3) % 1)));
        apex.rotation.y = -t * 0.6;
      }
    };
  },
  qns() {
    const r = rand(1153), group = new THREE.Group();
    const halo = cloud(torus(2600, 2.0, 0.38, r), { size: 2 });
    halo.rotation.x = 1.1;
    const path = ring(400, 2.0, 0);
    const beads = [bead(10), bead(10), bead(10)];
    const spin = new THREE.Group();
    spin.rotation.x = 1.1;
    spin.add(...beads);
    group.add(halo, spin);
    return {
      group, z: 7,
      tick(t) {
        halo.rotation.z = t * 0.08;
        beads.forEach((b, k) => b.userData.at(...along(path, (t * 0.05 + k / 3) % 1)));
      }
    };
  },
  login() {
    const group = new THREE.Group(), pts = [];
    const w = 1.5, h = 3.2, top = h / 2, bottom = -h / 2;
    for (let i = 0; i < 180; i++) {
      const y = bottom + (i / 179) * (h - w / 2);
      pts.push(-w / 2, y, 0, w / 2, y, 0);
    }
    for (let i = 0; i <= 90; i++) {
      const a = Math.PI - (i / 90) * Math.PI;
      pts.push(Math.cos(a) * w / 2, top - w / 2 + Math.sin(a) * w / 2, 0);
    }
    for (let i = 0; i < 60; i++) pts.push(-w / 2 + (i / 59) * w, bottom, 0);
    const frame = cloud(new Float32Array(pts), { size: 2.6 });
    const glow = cloud(sphere(600, 2.8, 0, 0, -1.5, rand(7)), { size: 1.6, tone: "forest" });
    const knob = bead(8);
    knob.userData.at(w / 2 - 0.25, -0.2, 0.02);
    group.add(glow, frame, knob);
    return {
      group, z: 6.5,
      tick(t) {
        frame.rotation.y = Math.sin(t * 0.4) * 0.35;
        knob.userData.at(Math.cos(frame.rotation.y) * (w / 2 - 0.25), -0.2, -Math.sin(frame.rotation.y) * (w / 2 - 0.25));
        glow.rotation.y = t * 0.05;
      }
    };
  }
};

function recolour(group) {
  const light = isLight();
  group.traverse((o) => {
    const d = o.userData;
    if (!d || !d.colour) return;
    const tone = d.tone === "lime" && light ? "lightLime" : d.tone === "forest" && light ? "dim" : d.tone;
    d.colour.value.set(PALETTE[tone]);
    const blending = light ? THREE.NormalBlending : THREE.AdditiveBlending;
    if (d.material.blending !== blending) {
      d.material.blending = blending;
      d.material.needsUpdate = true;
    }
  });
}

function startScene(canvas, name) {
  let stopped = false;
  const release = [];
  const stop = () => {
    if (stopped) return;
    stopped = true;
    for (const f of release.splice(0)) { try { f(); } catch (e) {} }
  };
  if (!canvas) return stop;

  async function begin() {
    if (stopped) return;
    // The palette is given in display colours and drawn as it is: no colour management and no
    // output conversion pass, which would cost a full-screen pass on every frame.
    THREE.ColorManagement.enabled = false;
    const renderer = new THREE.WebGPURenderer({ canvas, antialias: true, alpha: true, powerPreference: "high-performance" });
    renderer.outputColorSpace = THREE.LinearSRGBColorSpace;
    release.push(() => renderer.dispose());
    await renderer.init();
    if (stopped) return;
    canvas.dataset.gpu = renderer.backend && renderer.backend.isWebGPUBackend ? "webgpu" : "webgl2";
    renderer.setClearColor(0x000000, 0);

    const scene = new THREE.Scene();
    const built = SCENES[name]();
    const tilt = new THREE.Group();
    tilt.add(built.group);
    scene.add(tilt);
    const camera = new THREE.PerspectiveCamera(45, 1, 0.1, 100);
    camera.position.set(0, 0, built.z);
    recolour(built.group);

    const still = reducedMotion();
    const aim = { x: 0, y: 0 };
    const t0 = performance.now();
    let frame = 0;

    function fit() {
      const w = Math.max(1, canvas.clientWidth), h = Math.max(1, canvas.clientHeight);
      renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 2));
      renderer.setSize(w, h, false);
      camera.aspect = w / h;
      // keep the scene inside narrow canvases
      camera.position.z = built.z * Math.max(1, 1.2 / camera.aspect);
      camera.updateProjectionMatrix();
    }
    function draw(seconds) {
      built.tick(seconds);
      tilt.rotation.x += (aim.y * 0.18 - tilt.rotation.x) * 0.05;
      tilt.rotation.y += (aim.x * 0.25 - tilt.rotation.y) * 0.05;
      renderer.render(scene, camera);
    }
    function loop(now) {
      frame = 0;
      if (stopped || document.visibilityState === "hidden") return;
      draw((now - t0) / 1000);
      frame = requestAnimationFrame(loop);
    }
    function kick() {
      if (still) { draw(2); return; }
      if (!frame && document.visibilityState !== "hidden") frame = requestAnimationFrame(loop);
    }

    const onPointer = (e) => {
      aim.x = (e.clientX / Math.max(1, window.innerWidth)) * 2 - 1;
      aim.y = (e.clientY / Math.max(1, window.innerHeight)) * 2 - 1;
    };
    const onVisible = () => { if (document.visibilityState !== "hidden") kick(); };
    const onResize = () => { fit(); if (still) draw(2); };
    const themeWatch = new MutationObserver(() => { recolour(built.group); if (still) draw(2); });
    themeWatch.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
    const sizeWatch = typeof ResizeObserver === "function" ? new ResizeObserver(onResize) : null;
    if (sizeWatch) sizeWatch.observe(canvas);
    window.addEventListener("resize", onResize);
    document.addEventListener("visibilitychange", onVisible);
    if (!still) window.addEventListener("pointermove", onPointer, { passive: true });
    release.push(() => {
      cancelAnimationFrame(frame);
      themeWatch.disconnect();
      if (sizeWatch) sizeWatch.disconnect();
      window.removeEventListener("resize", onResize);
      document.removeEventListener("visibilitychange", onVisible);
      window.removeEventListener("pointermove", onPointer);
      built.group.traverse((o) => {
        if (o.userData && o.userData.material) o.userData.material.dispose();
        if (o.geometry) o.geometry.dispose();
      });
    });

    fit();
    kick();
  }

  const go = () => {
    begin().catch((e) => {
      console.error("scene " + name + ": " + (e && e.message ? e.message : e));
      stop();
    });
  };
  if (typeof window.__ombrixWhenPaint === "function") window.__ombrixWhenPaint(go);
  else go();
  return stop;
}

export const startBridge = (canvas) => startScene(canvas, "bridge");
export const startSwap = (canvas) => startScene(canvas, "swap");
export const startDedevorar = (canvas) => startScene(canvas, "dedevorar");
export const startQns = (canvas) => startScene(canvas, "qns");
export const startLogin = (canvas) => startScene(canvas, "login");
