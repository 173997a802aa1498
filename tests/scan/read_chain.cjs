// Reads an account from a node with ethers and prints what the address view shows of it, as raw
// numbers: {"wei", "nonce", "code_bytes", "usdg"} (balances in base units, as decimal text).
const { ethers } = require('ethers');

async function main() {
  const [url, address, usdg] = process.argv.slice(2);
  const provider = new ethers.JsonRpcProvider(url, undefined, { staticNetwork: true });
  const token = new ethers.Contract(usdg, ['function balanceOf(address) view returns (uint256)'], provider);
  const code = await provider.getCode(address);
  const out = {
    wei: (await provider.getBalance(address)).toString(),
    nonce: await provider.getTransactionCount(address),
    code_bytes: (code.length - 2) / 2,
    usdg: (await token.balanceOf(address)).toString(),
  };
  process.stdout.write(JSON.stringify(out));
}
main().catch((e) => {
  process.stderr.write(String(e));
  process.exit(1);
});
