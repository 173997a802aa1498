// Compiles the system's contracts with the npm solc package pinned in the lock file (fixed EVM
// version and optimizer, no metadata hash) and prints {"<Name>": "<init code hex>"}. With
// --write it also writes each init code to contracts/<name>.hex (hex text ending in a line feed).
const fs = require('node:fs');
const path = require('node:path');
const solc = require('solc');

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
    outputSelection: { '*': { '*': ['evm.bytecode.object'] } },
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
if (process.argv.includes('--write')) {
  for (const [name, hex] of Object.entries(result))
    fs.writeFileSync(path.join(__dirname, `${name.toLowerCase()}.hex`), hex + '\n');
}
process.stdout.write(JSON.stringify(result));
