// SPDX-License-Identifier: MIT
pragma solidity ^0.8.20;

// A swap target that always refuses with a reason.
contract RouteReverter {
    function swap() external pure {
        revert("route says no");
    }
}
