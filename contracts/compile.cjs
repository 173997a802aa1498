// Compiles the system's contracts with the npm solc package pinned in the lock file (fixed EVM
// version and optimizer, no metadata hash) and prints {"<Name>": "<init code hex>"}. With
// --write it also writes each init code to contracts/<name>.hex (hex text ending in a line feed)
// and the contracts' interfaces to contracts/abi.json: per contract, each function selector and
// each event topic with its signature (what test nodes may answer for the system's own contracts).
const fs = require('node:fs');
const path = require('node:path');
const solc = require('solc');
const { keccak256 } = require('js-sha3');

const contracts = {
  Market: 'Market.sol',
  NewerBookFixture: 'NewerBookFixture.sol',
  FloorBoard: 'FloorBoard.sol',
  ListingBoard: 'ListingBoard.sol',
  Vault: 'Vault.sol',
  House: 'House.sol',
  HouseSwap: 'HouseSwap.sol',
  CanonicalFactory: 'CanonicalFactory.sol',
  StakedO: 'StakedO.sol',
  WrappedStakedO: 'StakedO.sol',
  FixtureToken: 'PositionFixtures.sol',
  BarrenWrapper: 'PositionFixtures.sol',
  HousePairConfig: 'PositionFixtures.sol',
  Qns: 'Qns.sol',
};
const sources = {};
for (const file of fs.readdirSync(__dirname).filter((f) => f.endsWith('.sol')))
  sources[file] = { content: fs.readFileSync(path.join(__dirname, file), 'utf8') };
const input = {
  language: 'Solidity',
  sources,
  settings: {
    evmVersion: 'paris',
    optimizer: { enabled: true, runs: 200 },
    metadata: { bytecodeHash: 'none', appendCBOR: false },
    outputSelection: { '*': { '*': ['evm.bytecode.object', 'evm.methodIdentifiers', 'abi'] } },
  },
};
const out = JSON.parse(solc.compile(JSON.stringify(input)));
const errors = (out.errors || []).filter((e) => e.severity === 'error');
if (errors.length) {
  process.stderr.write(errors.map((e) => e.formattedMessage).join('\n'));
  process.exit(1);
}
const result = {};
for (const [name, file] of Object.entries(contracts)) result[name] = out.contracts[file][name].evm.bytecode.object;

function signature(item) {
  const type = (p) => (p.type.startsWith('tuple') ? `(${p.components.map(type).join(',')})${p.type.slice(5)}` : p.type);
  return `${item.name}(${item.inputs.map(type).join(',')})`;
}
function sorted(entries) {
  return Object.fromEntries(entries.sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)));
}
const abi = {};
for (const [name, file] of Object.entries(contracts)) {
  const c = out.contracts[file][name];
  const selectors = Object.entries(c.evm.methodIdentifiers).map(([sig, sel]) => [`0x${sel}`, sig]);
  const topics = c.abi.filter((i) => i.type === 'event').map((e) => [`0x${keccak256(signature(e))}`, signature(e)]);
  abi[name] = { selectors: sorted(selectors), topics: sorted(topics) };
}
const abiText = JSON.stringify(abi, null, 1) + '\n';
if (process.argv.includes('--write')) {
  for (const [name, hex] of Object.entries(result))
    fs.writeFileSync(path.join(__dirname, `${name.toLowerCase()}.hex`), hex + '\n');
  fs.writeFileSync(path.join(__dirname, 'abi.json'), abiText);
}
if (process.argv.includes('--abi')) process.stdout.write(abiText);
else process.stdout.write(JSON.stringify(result));
