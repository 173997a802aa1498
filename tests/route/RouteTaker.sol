// SPDX-License-Identifier: MIT
pragma solidity ^0.8.20;

// A swap target that takes native value and answers how much it got.
contract RouteTaker {
    function take() external payable returns (uint256) {
        require(msg.value > 0, "no value");
        return msg.value;
    }
}
