// SPDX-License-Identifier: MIT
pragma solidity ^0.8.20;

interface IRouteToken {
    function transfer(address to, uint256 value) external returns (bool);
    function transferFrom(address from, address to, uint256 value) external returns (bool);
}

// A route contract standing where the aggregator's executor is: every entry point pays whomever
// the call data names, so the same contract serves an honest route (paying the caller) and each
// hostile one (paying someone else, taking more, starting a bridge to another receiver).
contract RouteRouter {
    struct BridgeData {
        bytes32 transactionId;
        string bridge;
        string integrator;
        address referrer;
        address sendingAssetId;
        address receiver;
        uint256 minAmount;
        uint256 destinationChainId;
        bool hasSourceSwaps;
        bool hasDestinationCall;
    }

    event LiFiTransferStarted(BridgeData bridgeData);

    receive() external payable {}

    // Takes the native value sent and pays `out` of the token to `to`.
    function swapExactETHForTokens(address token, uint256 out, address to) external payable {
        require(msg.value > 0, "no value");
        IRouteToken(token).transfer(to, out);
    }

    // Takes `amountIn` of the token from the caller and pays `outWei` to `to`.
    function swapExactTokensForETH(address token, uint256 amountIn, uint256 outWei, address to) external payable {
        IRouteToken(token).transferFrom(msg.sender, address(this), amountIn);
        (bool ok, ) = payable(to).call{value: outWei}("");
        require(ok, "pay failed");
    }

    // Takes `amount` of the token the caller approved, and pays nothing.
    function take(address token, uint256 amount) external payable {
        IRouteToken(token).transferFrom(msg.sender, address(this), amount);
    }

    // Each call in turn, as this contract with the caller's context.
    function multicall(bytes[] calldata calls) external payable {
        for (uint256 i = 0; i < calls.length; i++) {
            (bool ok, ) = address(this).delegatecall(calls[i]);
            require(ok, "call failed");
        }
    }

    // Keeps the native value sent and reports a bridge start to `receiver` on `chain`.
    function startBridge(address receiver, uint256 chain) external payable {
        emit LiFiTransferStarted(BridgeData(bytes32(uint256(1)), "hop", "ombrix", address(0), address(0), receiver,
                                            msg.value, chain, false, false));
    }
}
