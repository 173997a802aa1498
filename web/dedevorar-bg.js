// The board page's decorative globe behind its content.
import { startDedevorar } from "/globe.js?v=1";

const canvas = document.getElementById("bg");
if (canvas) {
  try { startDedevorar(canvas); } catch (e) { console.error("background: " + e); }
}
