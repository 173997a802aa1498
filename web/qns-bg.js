// The name-service page's globe behind its content.
import { startQns } from "/globe.js?v=halo";

const canvas = document.getElementById("bg");
if (canvas) {
  try { startQns(canvas); } catch (e) { console.error("background: " + e); }
}
