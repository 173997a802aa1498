// Address texts of the signing pages: "0x" and 40 hex digits in one case, or in the EIP-55 mixed
// case (a letter is upper case when the matching nibble of the Keccak-256 of the 40 lower-case
// digits is 8 or more). Any other mixed case is a mistyped or altered address and is refused, as
// the wallet refuses it.
(function () {
  "use strict";

  var O = window.ombrix || (window.ombrix = {});
  var MASK = (BigInt(1) << BigInt(64)) - BigInt(1);
  // Keccak-f[1600]: the rotation of each lane (index x + 5y) and the round constants.
  var ROT = [0, 1, 62, 28, 27, 36, 44, 6, 55, 20, 3, 10, 43, 25, 39, 41, 45, 15, 21, 8, 18, 2, 61, 56, 14];
  var RC = [
    "0000000000000001", "0000000000008082", "800000000000808a", "8000000080008000", "000000000000808b",
    "0000000080000001", "8000000080008081", "8000000000008009", "000000000000008a", "0000000000000088",
    "0000000080008009", "000000008000000a", "000000008000808b", "800000000000008b", "8000000000008089",
    "8000000000008003", "8000000000008002", "8000000000000080", "000000000000800a", "800000008000000a",
    "8000000080008081", "8000000000008080", "0000000080000001", "8000000080008008"
  ].map(function (h) { return BigInt("0x" + h); });

  function rotl(v, n) {
    if (n === 0) return v;
    var b = BigInt(n);
    return ((v << b) | (v >> (BigInt(64) - b))) & MASK;
  }

  function permute(A) {
    var C = new Array(5), B = new Array(25), x, y;
    for (var round = 0; round < 24; round++) {
      for (x = 0; x < 5; x++) C[x] = A[x] ^ A[x + 5] ^ A[x + 10] ^ A[x + 15] ^ A[x + 20];
      for (x = 0; x < 5; x++) {
        var d = C[(x + 4) % 5] ^ rotl(C[(x + 1) % 5], 1);
        for (y = 0; y < 25; y += 5) A[x + y] ^= d;
      }
      for (x = 0; x < 5; x++)
        for (y = 0; y < 5; y++) B[y + 5 * ((2 * x + 3 * y) % 5)] = rotl(A[x + 5 * y], ROT[x + 5 * y]);
      for (x = 0; x < 5; x++)
        for (y = 0; y < 25; y += 5) A[x + y] = B[x + y] ^ (~B[(x + 1) % 5 + y] & MASK & B[(x + 2) % 5 + y]);
      A[0] ^= RC[round];
    }
  }

  // Keccak-256 (the original padding, as the chain uses) of a text of ASCII characters, as 64
  // lower-case hex digits.
  function keccak256Ascii(text) {
    var rate = 136, bytes = [], i;
    for (i = 0; i < text.length; i++) bytes.push(text.charCodeAt(i) & 0xff);
    bytes.push(0x01);
    while (bytes.length % rate) bytes.push(0);
    bytes[bytes.length - 1] |= 0x80;
    var A = [];
    for (i = 0; i < 25; i++) A.push(BigInt(0));
    for (var off = 0; off < bytes.length; off += rate) {
      for (i = 0; i < rate / 8; i++) {
        var lane = BigInt(0);
        for (var k = 7; k >= 0; k--) lane = (lane << BigInt(8)) | BigInt(bytes[off + 8 * i + k]);
        A[i] ^= lane;
      }
      permute(A);
    }
    var out = "";
    for (i = 0; i < 4; i++)
      for (var j = 0; j < 8; j++) out += ("0" + Number((A[i] >> BigInt(8 * j)) & BigInt(255)).toString(16)).slice(-2);
    return out;
  }

  // The EIP-55 text of 40 hex digits (any case), with its "0x".
  function checksumAddress(hex40) {
    var lower = String(hex40).toLowerCase(), digest = keccak256Ascii(lower), out = "0x";
    for (var i = 0; i < 40; i++) {
      var c = lower.charAt(i);
      out += c >= "a" && c <= "f" && parseInt(digest.charAt(i), 16) >= 8 ? c.toUpperCase() : c;
    }
    return out;
  }

  // True for "0x" and 40 hex digits (after trimming) in one case or in the checksum case.
  function addressOk(text) {
    var t = String(text == null ? "" : text).trim();
    if (!/^0x[0-9a-fA-F]{40}$/.test(t)) return false;
    var digits = t.slice(2);
    if (digits === digits.toLowerCase() || digits === digits.toUpperCase()) return true;
    return checksumAddress(digits) === "0x" + digits;
  }

  // The checksummed text of an address that addressOk accepts, "" for anything else: what a
  // signing sheet shows for an address.
  function canonicalAddress(text) {
    return addressOk(text) ? checksumAddress(String(text).trim().slice(2)) : "";
  }

  O.keccak256Ascii = keccak256Ascii;
  O.canonicalAddress = canonicalAddress;
  O.checksumAddress = checksumAddress;
  O.addressOk = addressOk;
})();
