// SPDX-License-Identifier: MIT
// A stand-in for the QNS registry in the wallet's end-to-end test: knows one name.
pragma solidity ^0.8.0;

contract TestRegistry {
    function resolveName(string calldata name) external pure returns (uint256 expires, address owner) {
        if (keccak256(bytes(name)) == keccak256(bytes("alice.hood"))) return (1, address(uint160(0xA11CE)));
        return (0, address(0));
    }
}
