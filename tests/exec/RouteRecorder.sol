// SPDX-License-Identifier: MIT
pragma solidity ^0.8.20;

// A route target that records who called it, with how much and with which call data. `spend`
// burns gas in a loop so that a test can pick the size of the estimate.
contract RouteRecorder {
    address public lastSender;
    uint256 public lastValue;
    bytes public lastData;
    uint256 public calls;
    uint256 private sink;

    function spend(uint256 rounds) external payable {
        for (uint256 i = 0; i < rounds; i++) sink = uint256(keccak256(abi.encode(sink, i)));
        lastSender = msg.sender;
        lastValue = msg.value;
        lastData = msg.data;
        calls += 1;
    }

    fallback() external payable {
        lastSender = msg.sender;
        lastValue = msg.value;
        lastData = msg.data;
        calls += 1;
    }
}
