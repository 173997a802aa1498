// The name-service verbs of ombrix-dev against independent encodings: the six calls' data
// against ethers' Interface, the record's content id and node, the voucher's message digest.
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

const iface = new ethers.Interface([
  "function register(string,bytes32)",
  "function setAddr(bytes32,address)",
  "function setName(string)",
  "function resolveName(string)",
  "function reverse(address)",
  "function owner(bytes32)",
]);
const key = "0x" + "5a".repeat(32);
const addr = "0x00000000000000000000000000000000000000cc";

test("qns-calldata matches ethers for the six calls", () => {
  const cases = [
    [{ call: "register", name: "alice.hood", key }, iface.encodeFunctionData("register", ["alice", key])],
    [{ call: "register", name: "a-very-long-label-of-32-chars-xy", key }, iface.encodeFunctionData("register", ["a-very-long-label-of-32-chars-xy", key])],
    [{ call: "setAddr", name: "@Alice.HOOD", addr }, iface.encodeFunctionData("setAddr", [ethers.namehash("alice.hood"), addr])],
    [{ call: "setName", name: "ALICE" }, iface.encodeFunctionData("setName", ["alice.hood"])],
    [{ call: "resolveName", name: "Bob.hood" }, iface.encodeFunctionData("resolveName", ["Bob.hood"])],
    [{ call: "reverse", addr }, iface.encodeFunctionData("reverse", [addr])],
    [{ call: "owner", node: ethers.namehash("hood") }, iface.encodeFunctionData("owner", [ethers.namehash("hood")])],
  ];
  for (const [input, want] of cases) assert.equal(run("qns-calldata", input).data, want, JSON.stringify(input));
});

test("qns-map-error reads the node's revert shapes", () => {
  const errData = "0x08c379a0" + ethers.AbiCoder.defaultAbiCoder().encode(["string"], ["TAKEN"]).slice(2);
  const cases = [
    [{ kind: "rpc", message: "execution reverted: OWNER" }, "NeedName"],
    [{ kind: "rpc", message: "execution reverted " + errData }, "NameTaken"],
    [{ kind: "transport" }, "Rpc"],
    [{ receipt: "OWNER" }, "Rpc"],
  ];
  for (const [input, want] of cases) assert.equal(run("qns-map-error", input).error, want, JSON.stringify(input));
});

test("hood-record: node, compact bytes and content id", () => {
  const r = run("hood-record", { name: "Alice", owner: "0x2C7536E3605D9C16a7a3D7b1898e529396a65c23", key: "ab".repeat(32), ts: 7 });
  assert.equal(r.record.node, ethers.namehash("alice.hood"));
  assert.equal(r.bytes, JSON.stringify({
    name: "alice.hood", node: ethers.namehash("alice.hood"), owner: "0x2c7536e3605d9c16a7a3d7b1898e529396a65c23",
    addr: "0x2c7536e3605d9c16a7a3d7b1898e529396a65c23", x25519: "ab".repeat(32), cid: "", ts: 7, reverse: true,
  }));
  assert.equal(r.cid, r.record.cid);
  assert.equal(r.cid.length, 59);
});

test("voucher-message: the message and its keccak digest", () => {
  const v = run("voucher-message", { from: "0xaa", to: "@bob.hood", cid: "", asset: "QUSD", nonce: 2, issued: 10 });
  assert.equal(v.message, "qoxmail-postage-v1|4663|0xaa|@bob.hood||QUSD|2500000000000000|2|86410");
  assert.equal(v.digest, ethers.keccak256(ethers.toUtf8Bytes(v.message)));
});
