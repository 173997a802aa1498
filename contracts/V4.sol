// SPDX-License-Identifier: MIT
pragma solidity 0.8.39;

// The few Uniswap v4 types and functions the House and the house swap call, declared by their ABI.

struct PoolKey {
    address currency0;
    address currency1;
    uint24 fee;
    int24 tickSpacing;
    address hooks;
}

struct SwapParams {
    bool zeroForOne;
    int256 amountSpecified;
    uint160 sqrtPriceLimitX96;
}

interface IPoolManager {
    function unlock(bytes calldata data) external returns (bytes memory);
    // The balance delta: amount0 in the upper 128 bits, amount1 in the lower, both signed.
    function swap(PoolKey memory key, SwapParams memory params, bytes calldata hookData) external returns (int256);
    function sync(address currency) external;
    function settle() external payable returns (uint256);
    function take(address currency, address to, uint256 amount) external;
    function extsload(bytes32 slot) external view returns (bytes32);
}

interface IPositionManager {
    function initializePool(PoolKey calldata key, uint160 sqrtPriceX96) external payable returns (int24);
    function modifyLiquidities(bytes calldata unlockData, uint256 deadline) external payable;
    function nextTokenId() external view returns (uint256);
    function poolManager() external view returns (address);
}

interface IPermit2 {
    function approve(address token, address spender, uint160 amount, uint48 expiration) external;
}

interface IPairToken {
    function balanceOf(address) external view returns (uint256);
    function approve(address spender, uint256 value) external returns (bool);
    function transfer(address to, uint256 value) external returns (bool);
    function transferFrom(address from, address to, uint256 value) external returns (bool);
}

interface IHousePairConfig {
    function wgo() external view returns (address);
    function qusd() external view returns (address);
    function hooks() external view returns (address);
}

library HousePool {
    uint256 internal constant POOLS_SLOT = 6;

    // The pool of the pair configuration: its two tokens in address order.
    function key(address config, uint24 fee, int24 spacing) internal view returns (PoolKey memory k) {
        address a = IHousePairConfig(config).wgo();
        address b = IHousePairConfig(config).qusd();
        (k.currency0, k.currency1) = a < b ? (a, b) : (b, a);
        k.fee = fee;
        k.tickSpacing = spacing;
        k.hooks = IHousePairConfig(config).hooks();
    }

    function id(PoolKey memory k) internal pure returns (bytes32) {
        return keccak256(abi.encode(k));
    }

    // slot0 of the pool as the pool manager stores it: sqrt price (low 160 bits), then the tick.
    function slot0(address manager, bytes32 poolId) internal view returns (uint160 sqrtPriceX96, int24 tick) {
        bytes32 slot = keccak256(abi.encode(poolId, POOLS_SLOT));
        (bool ok, bytes memory out) = manager.staticcall(abi.encodeCall(IPoolManager.extsload, (slot)));
        if (!ok || out.length < 32) return (0, 0);
        uint256 w = uint256(abi.decode(out, (bytes32)));
        sqrtPriceX96 = uint160(w);
        tick = int24(int256(w >> 160));
    }
}
