// The one markup of the swap and bridge pages: the heading, the form and the quote card, built into
// the page's <main> before route.js runs. The body's data-kind picks the few parts that differ (the
// heading, the lead, one network or a from and a to chain, the review button's label).
(function () {
  "use strict";

  var KINDS = {
    swap: {
      title: "Swap",
      lead: "Best route across providers, simulated on its chain. One reviewed transaction, signed on this device.",
      chains: [["Network", "rFromChain"]],
      review: "Review swap"
    },
    bridge: {
      title: "Bridge",
      lead: "Move value between chains. The source transaction is simulated; the destination receipt is an estimate.",
      chains: [["From chain", "rFromChain"], ["To chain", "rToChain"]],
      review: "Review bridge"
    }
  };

  // h("tag.class1.class2#id", { attributes }, children...): every text child is a text node.
  function h(spec, attrs) {
    var m = /^([a-z0-9]+)((?:\.[\w-]+)*)(?:#([\w-]+))?$/.exec(spec);
    var e = document.createElement(m[1]);
    if (m[2]) e.className = m[2].slice(1).replace(/\./g, " ");
    if (m[3]) e.id = m[3];
    for (var k in attrs || {}) {
      if (attrs[k] === true) e.setAttribute(k, "");
      else e.setAttribute(k, attrs[k]);
    }
    for (var i = 2; i < arguments.length; i++) {
      var c = arguments[i];
      if (c == null) continue;
      e.appendChild(typeof c === "string" ? document.createTextNode(c) : c);
    }
    return e;
  }
  function label(text) { return h("span.r-label", null, text); }
  function chainField(pair) { return h("label.r-field", null, label(pair[0]), h("select.r-input#" + pair[1])); }
  function fact(name, id) { return h("div", null, h("dt", null, name), h("dd#" + id)); }

  function form(kind) {
    var chains = kind.chains.length > 1 ? h.apply(null, ["div.r-chains", null].concat(kind.chains.map(chainField)))
                                        : chainField(kind.chains[0]);
    return h("div.r-card", null,
      chains,
      h("div.r-top", null, label("You pay"), h("span.r-net#rNet", null, "\u2014")),
      h("div.r-row", null,
        h("input.r-input.r-amt#rAmt", { inputmode: "decimal", autocomplete: "off", spellcheck: "false", "aria-label": "Amount" }),
        h("select.r-input.r-pick#rFrom", { "aria-label": "Token to pay" })),
      h("div.r-top", null, label("You get")),
      h("div.r-row", null,
        h("output.r-out#rOut", null, "\u2014"),
        h("select.r-input.r-pick#rTo", { "aria-label": "Token to get" })),
      h("div.r-status#rStatus", { role: "status" }, "Loading tokens\u2026"),
      h("button.btn-ghost.r-wide#rQuote", { type: "button", disabled: true }, "Get quote"));
  }

  function quoteCard(kind) {
    return h("section.r-card#rCard", { hidden: true, "aria-label": "Quote" },
      h("div.r-top", null, label("Route"), h("span.r-time#rTime")),
      h("dl.r-facts", null,
        fact("Route", "rRoute"), fact("Output", "rOutput"), fact("Minimum", "rMin"), fact("Fees", "rFees"),
        fact("Price impact", "rImpact"), fact("Duration", "rDuration"), fact("Simulation", "rSim")),
      h("ol.r-trace#rTrace"),
      h("div.r-field#rAltsBox", { hidden: true }, label("Other routes"), h("ol.r-trace#rAlts")),
      h("p.r-note#rNote"),
      h("button.btn.r-wide#rApprove", { type: "button", hidden: true }, "Approve exact amount"),
      h("button.btn.r-wide#rGo", { type: "button", disabled: true }, kind.review));
  }

  var kind = KINDS[document.body.dataset.kind] || KINDS.swap;
  var main = document.querySelector("main.r-main");
  main.append(
    h("div.r-kicker", null, "ROUTES"),
    h("h1", null, kind.title),
    h("p.r-lead", null, kind.lead),
    h("div.r-who#rWho", null, "No wallet yet"),
    form(kind),
    quoteCard(kind));
})();
