// The companion database client's signed forms against ethers: the EIP-712 Mailcard and
// SessionGrant digests and signatures, the EIP-191 digest, and the path escape table.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import path from "node:path";
import { createRequire } from "node:module";

const root = process.env.OMBRIX_SOURCE_DIR ?? process.cwd();
const require = createRequire(path.join(root, "package.json"));
const { ethers } = require("ethers");
const dev = process.env.OMBRIX_DEV;

function run(verb, input) {
  const r = spawnSync(dev, [verb, JSON.stringify(input)], { encoding: "utf8" });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}

const key = "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
const wallet = new ethers.Wallet(key);
const domain = { name: "ombrixDB", version: "1" };
const mailcardTypes = {
  Mailcard: [
    { name: "handle", type: "string" },
    { name: "address", type: "address" },
    { name: "x25519PublicKey", type: "string" },
    { name: "updatedAt", type: "uint256" },
  ],
};
const sessionTypes = {
  SessionGrant: [
    { name: "owner", type: "address" },
    { name: "origin", type: "string" },
    { name: "capUsdg", type: "uint256" },
    { name: "expiresAt", type: "uint256" },
    { name: "timestamp", type: "uint256" },
  ],
};

test("Mailcard digests and signatures match ethers' typed data", async () => {
  const cases = [
    { handle: "alice", address: wallet.address, x25519PublicKey: "ab".repeat(32), updatedAt: 1765900000123 },
    { handle: "", address: "0x00000000000000000000000000000000000000cc", x25519PublicKey: "", updatedAt: 0 },
    { handle: "名前.hood", address: wallet.address, x25519PublicKey: "k", updatedAt: Number.MAX_SAFE_INTEGER },
  ];
  for (const value of cases) {
    const got = run("eip712-mailcard", { ...value, key });
    assert.equal(got.digest, ethers.TypedDataEncoder.hash(domain, mailcardTypes, value), JSON.stringify(value));
    assert.equal(got.sig, await wallet.signTypedData(domain, mailcardTypes, value));
  }
});

test("SessionGrant digests match ethers, capUsdg up to 2^128 - 1", async () => {
  const max = (2n ** 128n - 1n).toString();
  const cases = [
    { owner: wallet.address, origin: "https://shop.example", capUsdg: "250000", expiresAt: 1765990000, timestamp: 1765900000000 },
    { owner: wallet.address, origin: "", capUsdg: max, expiresAt: 0, timestamp: 0 },
  ];
  for (const value of cases) {
    const got = run("eip712-session", { ...value, key });
    const v = { ...value, capUsdg: BigInt(value.capUsdg) };
    assert.equal(got.digest, ethers.TypedDataEncoder.hash(domain, sessionTypes, v), JSON.stringify(value));
    assert.equal(got.sig, await wallet.signTypedData(domain, sessionTypes, v));
  }
});

test("EIP-191 digests and signatures match ethers' hashMessage", async () => {
  const texts = ["", "ombrixDB login\naddress: " + wallet.address + "\nnonce: 00112233445566778899aabbccddeeff\nissued: 2026-12-16T15:00:00Z", "é ✓"];
  for (const text of texts) {
    const got = run("eip191-digest", { text, key });
    assert.equal(got.digest, ethers.hashMessage(text), JSON.stringify(text));
    assert.equal(got.sig, await wallet.signMessage(text));
  }
});

test("db-path-escape keeps the unreserved characters and escapes every other byte", () => {
  const cases = [
    ["0xAbC-._~09", "0xAbC-._~09"],
    ["a/b c", "a%2Fb%20c"],
    ["?#%&+=", "%3F%23%25%26%2B%3D"],
    ["é", "%C3%A9"],
    ["", ""],
  ];
  for (const [text, want] of cases) assert.equal(run("db-path-escape", { text }).escaped, want, text);
});
