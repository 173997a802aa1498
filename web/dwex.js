// The partner's own live site replaces this page at once. The local host writes the site's address
// (the partner family setting) into the page's refresh element; the script follows the same one.
(function () {
  var m = document.querySelector('meta[http-equiv="refresh"]');
  var at = m ? String(m.getAttribute("content") || "").indexOf("url=") : -1;
  var url = at >= 0 ? m.getAttribute("content").slice(at + 4) : "";
  if (/^https?:\/\//i.test(url)) location.replace(url);
})();
