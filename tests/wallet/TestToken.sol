// SPDX-License-Identifier: MIT
// A minimal ERC-20 for the wallet's end-to-end test: 6 decimals, the whole supply to the deployer.
pragma solidity ^0.8.0;

contract TestToken {
    string public constant symbol = "TUSD";
    uint8 public constant decimals = 6;
    uint256 public totalSupply = 1_000_000 * 10 ** 6;
    mapping(address => uint256) public balanceOf;

    event Transfer(address indexed from, address indexed to, uint256 value);

    constructor() {
        balanceOf[msg.sender] = totalSupply;
        emit Transfer(address(0), msg.sender, totalSupply);
    }

    function transfer(address to, uint256 value) external returns (bool) {
        require(balanceOf[msg.sender] >= value, "balance too low");
        balanceOf[msg.sender] -= value;
        balanceOf[to] += value;
        emit Transfer(msg.sender, to, value);
        return true;
    }
}
