// Reads a chain node with ethers for the route execution tests and prints one JSON object:
//   node chain_read.cjs tx <rpc url> <hash>        the raw signed transaction, decoded
//   node chain_read.cjs allowance <rpc url> <token> <owner> <spender>
const { ethers } = require('ethers');

async function main() {
  const [verb, url, ...args] = process.argv.slice(2);
  const provider = new ethers.JsonRpcProvider(url, undefined, { staticNetwork: true });
  if (verb === 'tx') {
    const raw = await provider.send('eth_getRawTransactionByHash', [args[0]]);
    const tx = ethers.Transaction.from(raw);
    return {
      to: tx.to,
      data: tx.data,
      value: tx.value.toString(),
      chainId: tx.chainId.toString(),
      gasLimit: tx.gasLimit.toString(),
      maxFeePerGas: tx.maxFeePerGas.toString(),
      maxPriorityFeePerGas: tx.maxPriorityFeePerGas.toString(),
      from: tx.from,
      type: tx.type,
    };
  }
  if (verb === 'allowance') {
    const token = new ethers.Contract(args[0], ['function allowance(address,address) view returns (uint256)'], provider);
    return { allowance: (await token.allowance(args[1], args[2])).toString() };
  }
  throw new Error(`unknown verb ${verb}`);
}

main().then(
  (out) => {
    process.stdout.write(JSON.stringify(out));
    process.exit(0);
  },
  (e) => {
    process.stderr.write(String(e && e.stack ? e.stack : e));
    process.exit(1);
  },
);
