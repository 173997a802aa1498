// A control channel for the end-to-end tests and the benchmarks, and only for them: it is linked
// into the ombrix-test executable alone, never into ombrix. It is switched on only when the
// environment variable OMBRIX_TEST_CONTROL names a path: the browser then listens on a Unix socket
// at that path (mode 0600), which no web page can reach. Each request is one line of JSON, each
// answer one line of JSON {"ok":true,"value":...} or {"ok":false,"error":"..."}:
//   {"op":"loaded"}                         which views have finished loading their start page
//   {"op":"url","view":"page"}              a view's address
//   {"op":"load","view":"page","url":"..."} load an address into a view
//   {"op":"eval","view":"page","body":"return 1"}  run an async function body in the main frame;
//                                           an error when it gives no answer in "timeout_ms" (15000)
//   {"op":"zoom","view":"page"}             a view's zoom factor
//   {"op":"icon"}                           the file the window's icon resolves to in the icon theme
//   {"op":"screenshot","path":"..."}        write the window as PNG
//   {"op":"requests"}                       every internal-scheme request seen (uri, method, origin)
//   {"op":"errors","from":0}                the errors the views' documents reported (uncaught
//                                           exceptions, unhandled rejections, console.error), each
//                                           {"view","url","text"}, from the "from"-th on
//   {"op":"serve","path":"/pay.html","body":"<!doctype html>..."}  serve a test page at a path of
//                                           the local origin (as a built-in page, for this run only)
//   {"op":"close"}                          the window's close request
#pragma once

namespace ombrix::shell {

// When OMBRIX_TEST_CONTROL is set, installs the start-up hooks that journal and serve the
// internal scheme's requests, listen on the socket once start-up is done, and keep fatal errors
// out of dialogs. Call before start_browser.
void install_test_control();

}  // namespace ombrix::shell
