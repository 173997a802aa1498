// Helpers shared by the desk pages (history, bookmarks, earn): age and date texts, row marks,
// dollar texts and a small element builder. Every outside text goes in as textContent.
(function () {
  "use strict";

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }

  // The first character, upper-cased, after a leading "www." (and "ombrix://" when asked).
  function mark(host, title, dropScheme) {
    var s = host || title || "";
    if (dropScheme && s.indexOf("ombrix://") === 0) s = s.slice(9);
    if (s.indexOf("www.") === 0) s = s.slice(4);
    var c = Array.from(s)[0];
    return c ? c.toUpperCase() : "?";
  }

  function localDate(tsSecs, withWeekday) {
    var opts = { month: "short", day: "numeric" };
    if (withWeekday) opts.weekday = "long";
    return new Date(tsSecs * 1000).toLocaleDateString(undefined, opts);
  }

  // "just now" under 45 s, then minutes, hours and (when `days`) days; older ones as a date.
  function ageText(tsSecs, nowMs, days) {
    var secs = Math.floor((nowMs === undefined ? Date.now() : nowMs) / 1000) - Number(tsSecs || 0);
    if (secs < 45) return "just now";
    if (secs < 3600) return Math.floor(secs / 60) + "m ago";
    if (secs < 86400) return Math.floor(secs / 3600) + "h ago";
    if (days && secs < 7 * 86400) return Math.floor(secs / 86400) + "d ago";
    return localDate(tsSecs, false);
  }

  function startOfDay(ms) {
    var d = new Date(ms);
    d.setHours(0, 0, 0, 0);
    return d.getTime();
  }

  // "Today", "Yesterday", else the local date with weekday, month and day.
  function dayLabel(tsSecs, nowMs) {
    var today = startOfDay(nowMs === undefined ? Date.now() : nowMs);
    var day = startOfDay(tsSecs * 1000);
    if (day === today) return "Today";
    var y = new Date(today);
    y.setDate(y.getDate() - 1);
    if (day === y.getTime()) return "Yesterday";
    return localDate(tsSecs, true);
  }

  // Minor units (10^-6 dollar) as "$" and three decimals.
  function dollars(minor) {
    return "$" + (Number(minor || 0) / 1000000).toFixed(3);
  }

  function open(url) {
    if (!url || !window.ombrix) return;
    if (typeof window.ombrix.go === "function") window.ombrix.go(url);
    else window.ombrix.send({ cmd: "open", url: url });
  }

  function send(msg) {
    if (window.ombrix && typeof window.ombrix.send === "function") return window.ombrix.send(msg);
    return false;
  }

  window.OmbrixDesk = { el: el, mark: mark, ageText: ageText, dayLabel: dayLabel, dollars: dollars,
                        localDate: localDate, open: open, send: send };
})();
