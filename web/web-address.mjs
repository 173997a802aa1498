// The one test every page makes before an outside link leaves it: only a text that is an http(s)
// address opens (never ombrix:, javascript: or data:, nor a value that is not text); else "". The
// charts page's modules import it; the build writes it into ipc.js, whose ombrix.webAddress it is.
export function webAddress(v) {
  var t = typeof v === "string" ? v.trim() : "";
  return /^https?:\/\//i.test(t) ? t : "";
}
