// SPDX-License-Identifier: MIT
pragma solidity ^0.8.20;

interface IToken {
    function transfer(address to, uint256 value) external returns (bool);
    function transferFrom(address from, address to, uint256 value) external returns (bool);
}

// A route target that records who called it, with how much and with which call data. `spend`
// burns gas in a loop so that a test can pick the size of the estimate. Set up with `setRoute`,
// a call it falls back on also takes `takeAmount` of `takeToken` from the caller and pays it
// `payAmount` of `payToken` (the zero address: native value), as a swap does.
contract RouteRecorder {
    address public lastSender;
    uint256 public lastValue;
    bytes public lastData;
    uint256 public calls;
    uint256 private sink;
    address public takeToken;
    uint256 public takeAmount;
    address public payToken;
    uint256 public payAmount;

    function setRoute(address takeT, uint256 takeA, address payT, uint256 payA) external {
        takeToken = takeT;
        takeAmount = takeA;
        payToken = payT;
        payAmount = payA;
    }

    receive() external payable {}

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
        if (takeAmount > 0) IToken(takeToken).transferFrom(msg.sender, address(this), takeAmount);
        if (payAmount > 0) {
            if (payToken == address(0)) {
                (bool ok, ) = payable(msg.sender).call{value: payAmount}("");
                require(ok, "pay failed");
            } else {
                IToken(payToken).transfer(msg.sender, payAmount);
            }
        }
    }
}
