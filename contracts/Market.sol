// SPDX-License-Identifier: MIT
pragma solidity 0.8.39;

// A token that only its market mints and burns. 18 decimals.
contract BookToken {
    string public name;
    string public symbol;
    uint8 public constant decimals = 18;
    uint256 public totalSupply;
    address public immutable market;
    mapping(address => uint256) public balanceOf;
    mapping(address => mapping(address => uint256)) public allowance;

    event Transfer(address indexed from, address indexed to, uint256 value);
    event Approval(address indexed owner, address indexed spender, uint256 value);

    constructor(string memory name_, string memory symbol_) {
        name = name_;
        symbol = symbol_;
        market = msg.sender;
    }

    function transfer(address to, uint256 value) external returns (bool) {
        _move(msg.sender, to, value);
        return true;
    }

    function approve(address spender, uint256 value) external returns (bool) {
        allowance[msg.sender][spender] = value;
        emit Approval(msg.sender, spender, value);
        return true;
    }

    function transferFrom(address from, address to, uint256 value) external returns (bool) {
        uint256 a = allowance[from][msg.sender];
        if (a != type(uint256).max) {
            require(a >= value, "ALLOWANCE");
            allowance[from][msg.sender] = a - value;
        }
        _move(from, to, value);
        return true;
    }

    function mint(address to, uint256 value) external {
        require(msg.sender == market, "MARKET");
        totalSupply += value;
        balanceOf[to] += value;
        emit Transfer(address(0), to, value);
    }

    function burn(address from, uint256 value) external {
        require(msg.sender == market, "MARKET");
        balanceOf[from] -= value;
        totalSupply -= value;
        emit Transfer(from, address(0), value);
    }

    function _move(address from, address to, uint256 value) private {
        require(balanceOf[from] >= value, "BALANCE");
        balanceOf[from] -= value;
        balanceOf[to] += value;
        emit Transfer(from, to, value);
    }
}

// The book: mints QUSD by burning O and redeems QUSD back into O.
//
// Price model: `price` is QUSD per O with 18 decimals, set by the deployer's constructor word and
// fixed afterwards. A mint of o O burns o and mints o * price * (1 - minSpread) QUSD; a redeem of q
// QUSD burns q and pays q / price * (1 - minSpread) O. The O burnt by mints is the book's depth
// (`pool`): a redeem never pays out more O than the depth holds ("THIN"). The spread kept on each
// trade is counted in QUSD as the yield reserve.
contract Market {
    uint256 private constant ONE = 1e18;
    uint256 public constant minSpread = 5e15;  // 0.50 %
    uint256 public constant apyBps = 500;      // 5.00 %
    uint256 public constant index = 1e18;

    BookToken public immutable ombrix;
    BookToken public immutable qusdToken;
    uint256 public immutable price;
    uint256 public pool;
    uint256 public yieldReserve;

    constructor(uint256 price_) {
        require(price_ > 0, "TINY");
        price = price_;
        ombrix = new BookToken("OMBRIX", "OMBRIX");
        qusdToken = new BookToken("QUSD", "QUSD");
        ombrix.mint(msg.sender, 1_000_000 * ONE);
    }

    function qusd() external view returns (address) {
        return address(qusdToken);
    }

    function ombrixRate() external view returns (uint256) {
        return price;
    }

    // O in, QUSD out.
    function swapOToQusd(uint256 amount) external returns (uint256 out) {
        require(amount > 0, "TINY");
        require(ombrix.balanceOf(msg.sender) >= amount, "OMBRIX");
        uint256 gross = (amount * price) / ONE;
        out = (gross * (ONE - minSpread)) / ONE;
        require(out > 0, "TINY");
        ombrix.burn(msg.sender, amount);
        pool += amount;
        yieldReserve += gross - out;
        qusdToken.mint(msg.sender, out);
    }

    // QUSD in, O out.
    function swapQusdToO(uint256 amount) external returns (uint256 out) {
        require(amount > 0, "TINY");
        require(qusdToken.balanceOf(msg.sender) >= amount, "QUSD");
        uint256 gross = (amount * ONE) / price;
        out = (gross * (ONE - minSpread)) / ONE;
        require(out > 0, "TINY");
        require(out <= pool, "THIN");
        qusdToken.burn(msg.sender, amount);
        pool -= out;
        yieldReserve += (amount * minSpread) / ONE;
        ombrix.mint(msg.sender, out);
    }

    // Twelve words: the holder's O and QUSD, price, index, both supplies, yield reserve, APY in
    // basis points, both token addresses, the book's depth and the minimum spread.
    function snapshot(address holder)
        external
        view
        returns (
            uint256, uint256, uint256, uint256, uint256, uint256,
            uint256, uint256, address, address, uint256, uint256
        )
    {
        return (
            ombrix.balanceOf(holder), qusdToken.balanceOf(holder), price, index, ombrix.totalSupply(),
            qusdToken.totalSupply(), yieldReserve, apyBps, address(ombrix), address(qusdToken), pool, minSpread
        );
    }
}
