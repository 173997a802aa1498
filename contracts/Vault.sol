// SPDX-License-Identifier: MIT
pragma solidity 0.8.39;

interface IVaultToken {
    function balanceOf(address) external view returns (uint256);
    function transfer(address to, uint256 value) external returns (bool);
    function transferFrom(address from, address to, uint256 value) external returns (bool);
}

interface IVaultMarket {
    function ombrix() external view returns (address);
    function qusd() external view returns (address);
    function price() external view returns (uint256);
}

// The Corvex credit vault: lend QUSD, lock O as collateral, borrow QUSD against the collateral
// and the supplied QUSD, leverage ("loop") and de-leverage ("unwind") in 1 to 16 steps.
//
// Values: O is valued at the market's fixed price (QUSD per O, 18 decimals). A user's backing is
// the value of the O collateral plus the QUSD supplied; the debt may reach 85 % of it ("LTV") and
// the position can be liquidated above 90 % ("LIQ" otherwise).
//
// Interest: the borrow rate in basis points is 200 + 20 per utilisation percent up to the kink of
// 80 %, and 100 more per percent above it; suppliers earn the borrow rate times utilisation. Both
// accrue linearly per second into two indices (18 decimals) at every state change; amounts are
// stored as shares of those indices. Accrued interest raises the debt and the supplied totals
// alike, so the vault's cash (its QUSD balance) is unchanged by it.
//
// Loop: the amount (may be 0) is supplied, then each step borrows what the backing allows, capped
// by the cash, and supplies it back. Unwind: each step burns supplied QUSD against the debt, at
// most the debt at the start divided by the step count (rounded up), until the debt is gone.
// Liquidation: anyone repays the whole debt of a position above 90 % and takes its O collateral.
contract Vault {
    uint256 private constant ONE = 1e18;
    uint256 private constant YEAR = 365 days;
    uint256 public constant ltvBps = 8500;
    uint256 public constant lltvBps = 9000;
    uint256 public constant kinkBps = 8000;
    uint256 public constant bootKinkBps = 15000;
    uint256 public constant cashTarget = 100_000 * ONE;

    IVaultMarket public immutable market;
    IVaultToken public immutable ombrix;
    IVaultToken public immutable qusd;

    uint256 public borrowIndex = ONE;
    uint256 public supplyIndex = ONE;
    uint256 public lastAccrual;
    uint256 public supplyShares;
    uint256 public debtShares;
    mapping(address => uint256) public suppliedOf;  // shares
    mapping(address => uint256) public debtOf;      // shares
    mapping(address => uint256) public collatOf;    // O

    constructor(address market_) {
        market = IVaultMarket(market_);
        ombrix = IVaultToken(IVaultMarket(market_).ombrix());
        qusd = IVaultToken(IVaultMarket(market_).qusd());
        lastAccrual = block.timestamp;
    }

    // ---- figures ----

    function price() public view returns (uint256) {
        return market.price();
    }

    function suppliedTotal() public view returns (uint256) {
        return (supplyShares * supplyIndex) / ONE;
    }

    function borrowedTotal() public view returns (uint256) {
        return (debtShares * borrowIndex) / ONE;
    }

    function cash() public view returns (uint256) {
        return qusd.balanceOf(address(this));
    }

    function utilisation() public view returns (uint256) {
        uint256 s = suppliedTotal();
        if (s == 0) return 0;
        uint256 u = (borrowedTotal() * ONE) / s;
        return u > ONE ? ONE : u;
    }

    function borrowRateBps() public view returns (uint256) {
        uint256 pct = (utilisation() * 100) / ONE;
        uint256 kinkPct = kinkBps / 100;
        if (pct <= kinkPct) return 200 + 20 * pct;
        return 200 + 20 * kinkPct + 100 * (pct - kinkPct);
    }

    function supplyRateBps() public view returns (uint256) {
        return (borrowRateBps() * utilisation()) / ONE;
    }

    function supplied(address u) public view returns (uint256) {
        return (suppliedOf[u] * supplyIndex) / ONE;
    }

    function debt(address u) public view returns (uint256) {
        uint256 s = debtOf[u];
        return s == 0 ? 0 : (s * borrowIndex + ONE - 1) / ONE;
    }

    function collatValue(address u) public view returns (uint256) {
        return (collatOf[u] * price()) / ONE;
    }

    function backing(address u) public view returns (uint256) {
        return collatValue(u) + supplied(u);
    }

    // Health: backing at the liquidation LTV over the debt; 100.00 without debt.
    function health(address u) public view returns (uint256) {
        uint256 d = debt(u);
        if (d == 0) return 100 * ONE;
        return (backing(u) * lltvBps * ONE) / (10000 * d);
    }

    // What the user may still borrow before the LTV.
    function capacity(address u) public view returns (uint256) {
        uint256 maxDebt = (backing(u) * ltvBps) / 10000;
        uint256 d = debt(u);
        return maxDebt > d ? maxDebt - d : 0;
    }

    // ---- operations ----

    function supply(uint256 amount) external {
        require(amount > 0, "TINY");
        _accrue();
        require(qusd.balanceOf(msg.sender) >= amount, "QUSD");
        qusd.transferFrom(msg.sender, address(this), amount);
        _addSupply(msg.sender, amount);
    }

    function withdraw(uint256 amount) external {
        require(amount > 0, "TINY");
        _accrue();
        require(supplied(msg.sender) >= amount, "QUSD");
        _removeSupply(msg.sender, amount);
        _checkLtv(msg.sender);
        require(cash() >= amount, "CASH");
        qusd.transfer(msg.sender, amount);
    }

    function depositO(uint256 amount) external {
        require(amount > 0, "TINY");
        _accrue();
        require(ombrix.balanceOf(msg.sender) >= amount, "OMBRIX");
        ombrix.transferFrom(msg.sender, address(this), amount);
        collatOf[msg.sender] += amount;
    }

    function withdrawO(uint256 amount) external {
        require(amount > 0, "TINY");
        _accrue();
        require(collatOf[msg.sender] >= amount, "OMBRIX");
        collatOf[msg.sender] -= amount;
        _checkLtv(msg.sender);
        ombrix.transfer(msg.sender, amount);
    }

    function borrow(uint256 amount) external {
        require(amount > 0, "TINY");
        _accrue();
        _addDebt(msg.sender, amount);
        _checkLtv(msg.sender);
        require(cash() >= amount, "CASH");
        qusd.transfer(msg.sender, amount);
    }

    function repay(uint256 amount) external {
        require(amount > 0, "TINY");
        _accrue();
        uint256 d = debt(msg.sender);
        require(d > 0, "DEBT");
        if (amount > d) amount = d;
        require(qusd.balanceOf(msg.sender) >= amount, "QUSD");
        qusd.transferFrom(msg.sender, address(this), amount);
        _removeDebt(msg.sender, amount);
    }

    function loop(uint256 amount, uint256 steps) external {
        require(steps >= 1 && steps <= 16, "STEP");
        _accrue();
        if (amount > 0) {
            require(qusd.balanceOf(msg.sender) >= amount, "QUSD");
            qusd.transferFrom(msg.sender, address(this), amount);
            _addSupply(msg.sender, amount);
        }
        for (uint256 i = 0; i < steps; i++) {
            uint256 b = capacity(msg.sender);
            uint256 c = cash();
            if (b > c) b = c;
            if (b == 0) break;
            _addDebt(msg.sender, b);
            _addSupply(msg.sender, b);
        }
    }

    function unwind(uint256 steps) external {
        require(steps >= 1 && steps <= 16, "STEP");
        _accrue();
        uint256 d = debt(msg.sender);
        require(d > 0, "DEBT");
        uint256 cap = (d + steps - 1) / steps;
        for (uint256 i = 0; i < steps; i++) {
            uint256 x = debt(msg.sender);
            uint256 s = supplied(msg.sender);
            if (x > cap) x = cap;
            if (x > s) x = s;
            if (x == 0) break;
            _removeSupply(msg.sender, x);
            _removeDebt(msg.sender, x);
        }
    }

    function liquidate(address user) external {
        _accrue();
        uint256 d = debt(user);
        require(d > 0 && backing(user) * lltvBps < d * 10000, "LIQ");
        qusd.transferFrom(msg.sender, address(this), d);
        _removeDebt(user, d);
        uint256 c = collatOf[user];
        collatOf[user] = 0;
        ombrix.transfer(msg.sender, c);
    }

    // The 23 words the economy reads.
    function snapshot(address u) external view returns (uint256[23] memory w) {
        w[0] = cash();
        w[1] = suppliedTotal();
        w[2] = borrowedTotal();
        w[3] = utilisation();
        w[4] = borrowRateBps();
        w[5] = supplyRateBps();
        w[6] = ltvBps;
        w[7] = lltvBps;
        w[8] = price();
        w[9] = supplied(u);
        w[10] = collatOf[u];
        w[11] = debt(u);
        w[12] = collatValue(u);
        w[13] = health(u);
        w[14] = ombrix.balanceOf(u);
        w[15] = qusd.balanceOf(u);
        w[16] = uint256(uint160(address(ombrix)));
        w[17] = uint256(uint160(address(qusd)));
        w[18] = uint256(uint160(address(market)));
        w[19] = capacity(u);
        w[20] = bootKinkBps;
        uint256 c = w[0];
        w[21] = c >= cashTarget ? ONE : (c * ONE) / cashTarget;
        w[22] = cashTarget;
    }

    // ---- internals ----

    function _accrue() private {
        uint256 dt = block.timestamp - lastAccrual;
        lastAccrual = block.timestamp;
        if (dt == 0 || debtShares == 0) return;
        uint256 before = borrowedTotal();
        borrowIndex += (borrowIndex * borrowRateBps() * dt) / (10000 * YEAR);
        uint256 interest = borrowedTotal() - before;
        if (supplyShares > 0) supplyIndex += (interest * ONE) / supplyShares;
    }

    function _checkLtv(address u) private view {
        require(debt(u) * 10000 <= backing(u) * ltvBps, "LTV");
    }

    function _addSupply(address u, uint256 amount) private {
        uint256 s = (amount * ONE) / supplyIndex;
        suppliedOf[u] += s;
        supplyShares += s;
    }

    function _removeSupply(address u, uint256 amount) private {
        uint256 s = (amount * ONE + supplyIndex - 1) / supplyIndex;
        if (s > suppliedOf[u]) s = suppliedOf[u];
        suppliedOf[u] -= s;
        supplyShares -= s;
    }

    function _addDebt(address u, uint256 amount) private {
        uint256 s = (amount * ONE + borrowIndex - 1) / borrowIndex;
        debtOf[u] += s;
        debtShares += s;
    }

    function _removeDebt(address u, uint256 amount) private {
        uint256 s = (amount * ONE) / borrowIndex;
        if (amount >= debt(u) || s > debtOf[u]) s = debtOf[u];
        debtOf[u] -= s;
        debtShares -= s;
    }
}
