// The radio strip's script (placeholder until the radio page lands): nothing plays yet.
(function () {
  "use strict";
  window.__setRadio = function (s) {
    if (s && typeof s.station === "string") document.getElementById("station").textContent = s.station;
  };
})();
