// SPDX-License-Identifier: MIT
pragma solidity 0.8.39;

interface IListQusd {
    function transferFrom(address from, address to, uint256 value) external returns (bool);
}

// The listing board: tokens ranked by the QUSD paid for them, each with one pool, a ticker, a name
// and a meta text of links. A payment names the listing's new total; the board pulls the
// difference from the lister and keeps it (the pot).
contract ListingBoard {
    uint256 private constant Q = 1e18;

    struct Listing {
        address owner;
        address token;
        address pool;
        uint256 paid;
        bool present;
        uint256 index;
    }

    struct Row {
        address lister;
        address token;
        address pool;
        uint256 paid;
        uint256 firstAt;
        string symbol;
        string name;
        string meta;
    }

    IListQusd public immutable qusd;
    mapping(bytes32 => Listing) public listings;
    Row[] private rows;
    uint256 private pot;
    uint256 private top;

    event Listed(address indexed token, address indexed lister, uint256 total, uint256 charged);

    constructor(address qusdToken) {
        qusd = IListQusd(qusdToken);
    }

    function stats() external view returns (uint256, uint256, uint256) {
        return (rows.length, pot, top);
    }

    function row(uint256 i)
        external
        view
        returns (uint256, address, address, address, uint256, uint256, bytes32, string memory, string memory, string memory)
    {
        Row storage r = rows[i];
        return (i, r.lister, r.token, r.pool, r.paid, r.firstAt, keccak256(abi.encodePacked(r.token)), r.symbol, r.name, r.meta);
    }

    function _tickerOk(bytes calldata s) private pure returns (bool) {
        if (s.length == 0 || s.length > 16) return false;
        for (uint256 i = 0; i < s.length; i++) {
            bytes1 c = s[i];
            bool ok = (c >= "A" && c <= "Z") || (c >= "0" && c <= "9") || c == "$" || c == "." || c == "_";
            if (!ok) return false;
        }
        return true;
    }

    function list(
        address token,
        address pool,
        string calldata symbol,
        string calldata name,
        string calldata meta,
        uint256 amount
    ) external {
        require(amount >= 10 * Q && amount <= 999_999 * Q && amount % Q == 0, "TINY");
        require(token != address(0) && token.code.length > 0, "TOKEN");
        require(pool != address(0) && pool != token && pool.code.length > 0, "POOL");
        require(_tickerOk(bytes(symbol)), "SYM");
        require(bytes(name).length > 0 && bytes(name).length <= 256, "NAME");
        require(bytes(meta).length <= 512, "META");
        bytes32 key = keccak256(abi.encodePacked(token));
        Listing storage l = listings[key];
        uint256 charge;
        if (l.present) {
            require(l.owner == msg.sender, "OWNER");
            require(amount >= l.paid + 10 * Q, "TINY");
            require(!(amount > top && amount < top + 25 * Q), "TOP");
            charge = amount - l.paid;
            l.paid = amount;
            rows[l.index].paid = amount;
        } else {
            require(amount >= 50 * Q, "TINY");
            require(rows.length < 256, "FULL");
            require(top == 0 || !(amount > top && amount < top + 25 * Q), "TOP");
            charge = amount;
            listings[key] = Listing(msg.sender, token, pool, amount, true, rows.length);
            rows.push(Row(msg.sender, token, pool, amount, block.timestamp, symbol, name, meta));
        }
        require(qusd.transferFrom(msg.sender, address(this), charge), "QUSD");
        pot += charge;
        if (amount > top) top = amount;
        emit Listed(token, msg.sender, amount, charge);
    }
}
