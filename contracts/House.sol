// SPDX-License-Identifier: MIT
pragma solidity 0.8.39;

import "./V4.sol";

// The House: one v4 position in the pool wgO / QUSD of its pair configuration, minted by the
// position manager and held by this contract. Only its owner (the deployer) seeds it.
contract House {
    uint256 private constant MINT_POSITION = 0x02;
    uint256 private constant SETTLE_PAIR = 0x0d;

    address public immutable pairConfig;
    address public immutable market;
    IPositionManager public immutable posm;
    IPermit2 public immutable permit2;
    uint24 public immutable fee;
    int24 public immutable tickSpacing;
    address public immutable owner;

    uint256 public tokenId;
    int24 public tickLower;
    int24 public tickUpper;
    uint128 public liquidity;

    constructor(address pairConfig_, address market_, address posm_, address permit2_, uint256 fee_, uint256 spacing_) {
        pairConfig = pairConfig_;
        market = market_;
        posm = IPositionManager(posm_);
        permit2 = IPermit2(permit2_);
        fee = uint24(fee_);
        tickSpacing = int24(int256(spacing_));
        owner = msg.sender;
        tickLower = -1860;
        tickUpper = 1860;
    }

    // Pulls both amounts, initialises the pool at the given price (an initialised pool is kept)
    // and mints the position; what the mint does not take stays here.
    function seed(uint256 amountO, uint256 amountQ, int24 lower, int24 upper, uint128 liq, uint160 sqrtPriceX96)
        external
    {
        require(msg.sender == owner, "OWNER");
        require(amountO > 0 && amountQ > 0 && liq > 0, "TINY");
        address wgo = IHousePairConfig(pairConfig).wgo();
        address qusd = IHousePairConfig(pairConfig).qusd();
        IPairToken(wgo).transferFrom(msg.sender, address(this), amountO);
        IPairToken(qusd).transferFrom(msg.sender, address(this), amountQ);
        PoolKey memory k = HousePool.key(pairConfig, fee, tickSpacing);
        for (uint256 i = 0; i < 2; i++) {
            address t = i == 0 ? wgo : qusd;
            IPairToken(t).approve(address(permit2), type(uint256).max);
            permit2.approve(t, address(posm), type(uint160).max, type(uint48).max);
        }
        posm.initializePool(k, sqrtPriceX96);
        (uint256 max0, uint256 max1) = k.currency0 == wgo ? (amountO, amountQ) : (amountQ, amountO);
        uint256 id = posm.nextTokenId();
        bytes[] memory params = new bytes[](2);
        params[0] = abi.encode(k, lower, upper, uint256(liq), uint128(max0), uint128(max1), address(this), bytes(""));
        params[1] = abi.encode(k.currency0, k.currency1);
        posm.modifyLiquidities(abi.encode(abi.encodePacked(uint8(MINT_POSITION), uint8(SETTLE_PAIR)), params),
            block.timestamp + 600);
        tokenId = id;
        tickLower = lower;
        tickUpper = upper;
        liquidity = liq;
    }

    // The id of the pool the position lives in (the pool manager keys its state by it).
    function poolId() external view returns (bytes32) {
        return HousePool.id(HousePool.key(pairConfig, fee, tickSpacing));
    }

    // 14 words: token id, pool id, both ticks, liquidity, the pool's sqrt price and tick, the
    // price of wgO in QUSD (18 decimals), wgO, QUSD, the position manager, the pool manager, the
    // fee and the owner.
    function snapshot() external view returns (uint256[14] memory w) {
        PoolKey memory k = HousePool.key(pairConfig, fee, tickSpacing);
        bytes32 poolId = HousePool.id(k);
        address manager = _manager();
        (uint160 sqrtP, int24 tick) = manager == address(0) ? (uint160(0), int24(0)) : HousePool.slot0(manager, poolId);
        address wgo = IHousePairConfig(pairConfig).wgo();
        w[0] = tokenId;
        w[1] = uint256(poolId);
        w[2] = uint256(int256(tickLower));
        w[3] = uint256(int256(tickUpper));
        w[4] = liquidity;
        w[5] = sqrtP;
        w[6] = uint256(int256(tick));
        if (sqrtP != 0) {
            uint256 p = ((uint256(sqrtP) * uint256(sqrtP)) >> 96) * 1e18 >> 96;  // token1 per token0
            w[7] = k.currency0 == wgo ? p : (p == 0 ? 0 : 1e36 / p);
        }
        w[8] = uint256(uint160(wgo));
        w[9] = uint256(uint160(IHousePairConfig(pairConfig).qusd()));
        w[10] = uint256(uint160(address(posm)));
        w[11] = uint256(uint160(manager));
        w[12] = fee;
        w[13] = uint256(uint160(owner));
    }

    function _manager() private view returns (address) {
        (bool ok, bytes memory out) = address(posm).staticcall(abi.encodeCall(IPositionManager.poolManager, ()));
        if (!ok || out.length < 32) return address(0);
        return abi.decode(out, (address));
    }
}
