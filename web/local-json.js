// JSON on the local origin's APIs for the pages: every request skips the cache, and a body that is
// not JSON rejects the promise as a failed request does, so a page handles both in one place.
export function getJson(url) {
  return fetch(url, { cache: "no-store" }).then(function (r) { return r.json(); });
}

export function postJson(url, body) {
  var init = { method: "POST", cache: "no-store", headers: { "Content-Type": "application/json" } };
  if (body !== undefined) init.body = JSON.stringify(body);
  return fetch(url, init).then(function (r) { return r.json(); });
}
