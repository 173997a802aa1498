// SPDX-License-Identifier: MIT
pragma solidity ^0.8.20;

interface IMintable {
    function mint(address to, uint256 value) external;
}

// A route target that takes the native value it is sent and pays the caller `amountOut` of the
// token at the USDG address (the minimal ERC-20's code put there), so that a swap moves both
// balances on chain.
contract RouteSwapper {
    address public constant USDG = 0x5fc5360D0400a0Fd4f2af552ADD042D716F1d168;

    function swap(uint256 amountOut) external payable {
        require(msg.value > 0, "no value");
        IMintable(USDG).mint(msg.sender, amountOut);
    }
}
