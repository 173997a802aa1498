// SPDX-License-Identifier: MIT
pragma solidity 0.8.39;

import "./StakedO.sol";

// Test fixtures, never shipped.

// A token anyone may mint; placed with anvil_setCode at the addresses of USDG and the stock
// tokens, so it keeps no constructor state.
contract FixtureToken is MintedToken {
    function mint(address to, uint256 value) external {
        _mint(to, value);
    }
}

// A wgO that mints nothing: its wrap takes the gO and leaves the balance unchanged.
contract BarrenWrapper is MintedToken {
    address public immutable staked;

    constructor(address staked_) {
        staked = staked_;
    }

    function wrap(uint256 amount) external {
        IStakeToken(staked).transferFrom(msg.sender, address(this), amount);
    }
}

// The House pair configuration: the pool's two tokens by role and its hooks contract (none).
contract HousePairConfig {
    address public immutable wgo;
    address public immutable qusd;
    address public constant hooks = address(0);

    constructor(address wgo_, address qusd_) {
        wgo = wgo_;
        qusd = qusd_;
    }
}
