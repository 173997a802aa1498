// The radio view's script (radio.html).
window.__radio = startRadio(document.getElementById("radio"), { chrome: true });
