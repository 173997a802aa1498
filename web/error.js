// The error page's script (error.html): the page view shows it in place of an outside address
// that failed to load. The address and the reason come in the query and are shown as text; Retry
// loads the address again.
(function () {
  "use strict";
  var params = new URLSearchParams(location.search);
  var address = params.get("url") || "";
  var reason = params.get("reason") || "";
  // Only a web address is offered again; anything else in the query is shown, never loaded.
  var web = /^https?:\/\/[^\s]+$/i.test(address);

  document.getElementById("address").textContent = address;
  document.getElementById("reason").textContent = reason || "The page did not answer.";
  var retry = document.getElementById("retry");
  retry.hidden = !web;
  retry.addEventListener("click", function () {
    if (web) window.ombrix.send({ cmd: "go", url: address });
  });
})();
