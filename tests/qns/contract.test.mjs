// The `.hood` registry contract as compiled into the program, on a real chain (anvil, chain id
// 46630): the constructor's owners and events, register's reverts and effects, setAddr and setName.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";

const root = process.env.OMBRIX_SOURCE_DIR ?? process.cwd();
const require = createRequire(path.join(root, "package.json"));
const { ethers } = require("ethers");
const solc = require("solc");

function abi() {
  const input = {
    language: "Solidity",
    sources: { "Qns.sol": { content: fs.readFileSync(path.join(root, "contracts/Qns.sol"), "utf8") } },
    settings: { evmVersion: "paris", optimizer: { enabled: true, runs: 200 }, outputSelection: { "*": { "*": ["abi"] } } },
  };
  return JSON.parse(solc.compile(JSON.stringify(input))).contracts["Qns.sol"].Qns.abi;
}

function startAnvil() {
  const bin = path.join(root, "node_modules/@foundry-rs/anvil-linux-amd64/bin/anvil");
  const child = spawn(bin, ["--host", "127.0.0.1", "--port", "0", "--chain-id", "46630"], { stdio: ["ignore", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    let seen = "";
    const keys = [];
    child.stdout.on("data", (d) => {
      seen += d.toString();
      for (const m of seen.matchAll(/^\(\d+\) (0x[0-9a-fA-F]{64})$/gm)) if (!keys.includes(m[1])) keys.push(m[1]);
      const l = seen.match(/Listening on (127\.0\.0\.1:\d+)/);
      if (l && keys.length >= 2) resolve({ child, url: "http://" + l[1], keys });
    });
    child.on("exit", () => reject(new Error("anvil ended: " + seen)));
  });
}

const iface = new ethers.Interface(abi());

test("the client's six selectors are keccak-256 of their signatures and the contract has them", () => {
  const table = {
    "register(string,bytes32)": "0x656afdee",
    "setAddr(bytes32,address)": "0xd5fa2b00",
    "setName(string)": "0xc47f0027",
    "resolveName(string)": "0xbc19bce5",
    "reverse(address)": "0xe30bd740",
    "owner(bytes32)": "0x02571be3",
  };
  for (const [sig, sel] of Object.entries(table)) {
    assert.equal(ethers.id(sig).slice(0, 10), sel, sig);
    assert.equal(iface.getFunction(sig).selector, sel, sig);
  }
});

async function expectRevert(promise, reason) {
  await assert.rejects(promise, (e) => {
    assert.equal(e.reason ?? e.shortMessage, reason);
    return true;
  });
}

test("constructor, register, setAddr and setName keep the registry's rules", async (t) => {
  const node = await startAnvil();
  t.after(() => node.child.kill("SIGTERM"));
  const provider = new ethers.JsonRpcProvider(node.url, 46630, { staticNetwork: true, pollingInterval: 50, cacheTimeout: -1 });
  const deployer = new ethers.Wallet(node.keys[0], provider);
  const other = new ethers.Wallet(node.keys[1], provider);
  const initCode = "0x" + fs.readFileSync(path.join(root, "contracts/qns.hex"), "utf8").trim();
  const factory = new ethers.ContractFactory(iface, initCode, deployer);
  const reg = await factory.deploy();
  const deployTx = await reg.deploymentTransaction().wait();
  const regAddr = await reg.getAddress();
  const me = await deployer.getAddress();
  const hoodNode = ethers.namehash("hood");

  assert.equal(await reg.owner(ethers.ZeroHash), me);
  assert.equal(await reg.owner(hoodNode), regAddr);
  assert.equal(await reg.HOOD_NODE(), hoodNode);
  assert.equal(await reg.name(hoodNode), "hood");
  const events = deployTx.logs.map((l) => iface.parseLog(l));
  assert.deepEqual(events.map((e) => e.name), ["Transfer", "NewOwner", "Transfer"]);
  assert.deepEqual([...events[0].args], [ethers.ZeroHash, me]);
  assert.deepEqual([...events[1].args], [ethers.ZeroHash, ethers.id("hood"), regAddr]);
  assert.deepEqual([...events[2].args], [hoodNode, regAddr]);

  const key = "0x" + "ab".repeat(32);
  for (const bad of ["ab", "a".repeat(33), "0xabc", "-ab", "ab-", "a_b", "a.b", "Alice", "mail", "localhost", "qns"])
    await expectRevert(reg.register(bad, key), "NAME");

  const r = await (await reg.register("alice", key)).wait();
  const block = await provider.getBlock(r.blockNumber);
  const aliceNode = ethers.namehash("alice.hood");
  assert.deepEqual(
    r.logs.map((l) => iface.parseLog(l).name),
    ["PrimaryChanged", "NewOwner", "Registered", "Transfer", "AddrChanged"],
  );
  const [owner, target, x, time] = await reg.resolveName("alice.hood");
  assert.deepEqual([owner, target, x, Number(time)], [me, me, key, block.timestamp]);
  assert.deepEqual([...(await reg.record(aliceNode))], [owner, target, x, time]);
  assert.equal(await reg.nodeOf("ALICE..hood"), aliceNode);
  assert.equal(await reg.reverse(me), "alice.hood");
  assert.equal(await reg.available("alice"), false);
  assert.equal(await reg.available("bobby"), true);

  await expectRevert(reg.connect(other).register("alice", key), "TAKEN");
  // A second name leaves the primary name as it is.
  await (await reg.register("alice2", key)).wait();
  assert.equal(await reg.reverse(me), "alice.hood");
  await (await reg.setName("alice2.hood")).wait();
  assert.equal(await reg.reverse(me), "alice2.hood");

  await expectRevert(reg.connect(other).setAddr(aliceNode, await other.getAddress()), "OWNER");
  await expectRevert(reg.setAddr(aliceNode, ethers.ZeroAddress), "ADDR");
  await (await reg.setAddr(aliceNode, await other.getAddress())).wait();
  assert.equal(await reg.addr(aliceNode), await other.getAddress());
  await expectRevert(reg.connect(other).setName("alice.hood"), "OWNER");
  await expectRevert(reg.setName("alice"), "TLD");

  // The root's owner can take `.hood` away from the registry: registration then stops.
  await (await reg.setSubnodeOwner(ethers.ZeroHash, ethers.id("hood"), me)).wait();
  await expectRevert(reg.register("carol", key), "TLD");
});
