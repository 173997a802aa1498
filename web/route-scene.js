// The 3D scene behind the swap and bridge pages, a module: the body's data-kind picks it.
import { startBridge, startSwap } from "/globe.js?v=door";
const canvas = document.getElementById("scene");
if (document.body.dataset.kind === "bridge") startBridge(canvas);
else startSwap(canvas);
