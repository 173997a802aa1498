// SPDX-License-Identifier: MIT
pragma solidity 0.8.39;

// A test market of the newer book: it answers only the three raw selectors (mint a926cedb, redeem
// 4c43373e, generation probe e2935524) and keeps the last amount of each.
contract NewerBookFixture {
    uint256 private lastMint;
    uint256 private lastRedeem;

    fallback(bytes calldata data) external returns (bytes memory) {
        require(data.length >= 4, "SEL");
        bytes4 sel = bytes4(data[:4]);
        if (sel == 0xe2935524) return abi.encode(uint256(1));
        require(data.length == 36, "LEN");
        uint256 amount = abi.decode(data[4:], (uint256));
        require(amount > 0, "TINY");
        if (sel == 0xa926cedb) { lastMint = amount; return ""; }
        if (sel == 0x4c43373e) { lastRedeem = amount; return ""; }
        revert("SEL");
    }
}
