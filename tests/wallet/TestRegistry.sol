// SPDX-License-Identifier: MIT
// A stand-in for the QNS registry in the wallet's end-to-end tests: knows one name, whose address
// anyone may move (so a test can change the answer between a review and its signing).
pragma solidity ^0.8.0;

contract TestRegistry {
    address public alice = address(uint160(0xA11CE));

    function point(address to) external {
        alice = to;
    }

    function resolveName(string calldata name) external view returns (uint256 expires, address owner) {
        if (keccak256(bytes(name)) == keccak256(bytes("alice.hood"))) return (1, alice);
        return (0, address(0));
    }
}
