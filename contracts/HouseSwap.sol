// SPDX-License-Identifier: MIT
pragma solidity 0.8.39;

import "./V4.sol";

// The house swap: exact-input swaps between wgO and QUSD on the v4 pool of the House pair
// configuration. The input is pulled from the caller, swapped inside the pool manager's unlock
// callback, and the output sent to the caller; below the minimum output it reverts ("SLIP").
// Each swap is logged with the input the pool took and the output it gave.
contract HouseSwap {
    event Swap(address indexed sender, bool sellWgO, uint256 amountIn, uint256 amountOut);

    uint160 private constant MIN_SQRT_PRICE = 4295128739;
    uint160 private constant MAX_SQRT_PRICE = 1461446703485210103287273052203988822378723970342;

    address public immutable pairConfig;
    IPoolManager public immutable poolManager;
    uint24 public immutable fee;
    int24 public immutable tickSpacing;

    constructor(address pairConfig_, address poolManager_, uint256 fee_, uint256 tickSpacing_) {
        pairConfig = pairConfig_;
        poolManager = IPoolManager(poolManager_);
        fee = uint24(fee_);
        tickSpacing = int24(int256(tickSpacing_));
    }

    // The pair's two tokens, as its configuration names them.
    function wgO() external view returns (address) {
        return IHousePairConfig(pairConfig).wgo();
    }

    function qusd() external view returns (address) {
        return IHousePairConfig(pairConfig).qusd();
    }

    // sellWgO: wgO in, QUSD out; otherwise QUSD in, wgO out. The amount of output.
    function swapExact(bool sellWgO, uint256 amountIn, uint256 minOut) external returns (uint256 out) {
        require(amountIn > 0 && amountIn < 2 ** 255, "TINY");
        address tokenIn = sellWgO ? IHousePairConfig(pairConfig).wgo() : IHousePairConfig(pairConfig).qusd();
        IPairToken(tokenIn).transferFrom(msg.sender, address(this), amountIn);
        bytes memory r = poolManager.unlock(abi.encode(msg.sender, tokenIn, amountIn, minOut));
        uint256 owed;
        (owed, out) = abi.decode(r, (uint256, uint256));
        emit Swap(msg.sender, sellWgO, owed, out);
    }

    function unlockCallback(bytes calldata data) external returns (bytes memory) {
        require(msg.sender == address(poolManager), "MANAGER");
        (address to, address tokenIn, uint256 amountIn, uint256 minOut) =
            abi.decode(data, (address, address, uint256, uint256));
        PoolKey memory k = HousePool.key(pairConfig, fee, tickSpacing);
        bool zeroForOne = tokenIn == k.currency0;
        (uint256 owed, uint256 out) = _swap(k, zeroForOne, amountIn);
        require(out >= minOut, "SLIP");
        poolManager.sync(tokenIn);
        IPairToken(tokenIn).transfer(address(poolManager), owed);
        poolManager.settle();
        if (owed < amountIn) IPairToken(tokenIn).transfer(to, amountIn - owed);
        poolManager.take(zeroForOne ? k.currency1 : k.currency0, to, out);
        return abi.encode(owed, out);
    }

    // The input owed to the pool and the output it gives.
    function _swap(PoolKey memory k, bool zeroForOne, uint256 amountIn) private returns (uint256 owed, uint256 out) {
        int256 delta = poolManager.swap(
            k, SwapParams(zeroForOne, -int256(amountIn), zeroForOne ? MIN_SQRT_PRICE + 1 : MAX_SQRT_PRICE - 1), ""
        );
        int128 d0 = int128(delta >> 128);
        int128 d1 = int128(delta);
        int128 paid = zeroForOne ? d0 : d1;
        int128 got = zeroForOne ? d1 : d0;
        require(got > 0 && paid <= 0, "SLIP");
        owed = uint256(uint128(-paid));
        out = uint256(uint128(got));
    }
}
