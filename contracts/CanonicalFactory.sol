// SPDX-License-Identifier: MIT
pragma solidity 0.8.39;

import "./Market.sol";
import "./StakedO.sol";
import "./Vault.sol";

// Holds the new generation's O for holders of the legacy O; records the legacy token and supply.
contract OConverter {
    address public immutable legacyO;
    address public immutable canonicalO;
    uint256 public immutable legacySupply;

    constructor(address legacyO_, address canonicalO_, uint256 legacySupply_) {
        legacyO = legacyO_;
        canonicalO = canonicalO_;
        legacySupply = legacySupply_;
    }
}

// Records the legacy market whose QUSD moves to the new generation.
contract QusdMigrator {
    address public immutable legacyMarket;
    address public immutable market;

    constructor(address legacyMarket_, address market_) {
        legacyMarket = legacyMarket_;
        market = market_;
    }
}

// The new generation's supply cap for rebases.
contract RebasePolicy {
    uint256 public immutable cap;

    constructor(uint256 cap_) {
        cap = cap_;
    }
}

// The canonical Brisa factory: creates the new contract generation in its constructor and reports
// it. The new market's O (minted to this factory) goes to the converter.
contract CanonicalFactory {
    address public immutable canonicalO;
    address public immutable market;
    address public immutable loop;
    address public immutable converter;
    address public immutable migrator;
    address public immutable policy;
    address public immutable gO;

    constructor(address legacyMarket, address legacyO, uint256 legacySupply, uint256 cap, uint256 price) {
        require(legacySupply > 0, "TINY");
        Market m = new Market(price);
        market = address(m);
        canonicalO = address(m.ombrix());
        loop = address(new Vault(address(m)));
        OConverter c = new OConverter(legacyO, canonicalO, legacySupply);
        converter = address(c);
        m.ombrix().transfer(address(c), m.ombrix().balanceOf(address(this)));
        migrator = address(new QusdMigrator(legacyMarket, address(m)));
        policy = address(new RebasePolicy(cap));
        gO = address(new StakedO(canonicalO));
    }
}
