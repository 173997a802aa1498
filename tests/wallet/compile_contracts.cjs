// Compiles the end-to-end test's contracts with the npm solc package and prints
// {"TestToken":"0x...","TestRegistry":"0x..."} (their creation bytecode). Given a folder and
// contract names, it compiles "<name>.sol" of that folder instead.
const fs = require('node:fs');
const path = require('node:path');
const solc = require('solc');

const dir = process.argv[2] || __dirname;
const names = process.argv.length > 3 ? process.argv.slice(3) : ['TestToken', 'TestRegistry'];
const sources = {};
for (const n of names) sources[`${n}.sol`] = { content: fs.readFileSync(path.join(dir, `${n}.sol`), 'utf8') };
const input = {
  language: 'Solidity',
  sources,
  settings: { optimizer: { enabled: true, runs: 200 }, outputSelection: { '*': { '*': ['evm.bytecode.object'] } } },
};
const out = JSON.parse(solc.compile(JSON.stringify(input)));
const errors = (out.errors || []).filter((e) => e.severity === 'error');
if (errors.length) {
  process.stderr.write(errors.map((e) => e.formattedMessage).join('\n'));
  process.exit(1);
}
const result = {};
for (const n of names) result[n] = '0x' + out.contracts[`${n}.sol`][n].evm.bytecode.object;
process.stdout.write(JSON.stringify(result));
