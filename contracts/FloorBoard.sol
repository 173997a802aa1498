// SPDX-License-Identifier: MIT
pragma solidity 0.8.39;

interface IQusd {
    function transferFrom(address from, address to, uint256 value) external returns (bool);
}

// The floor board: links ranked by the QUSD paid for them. A bid names the listing's new total;
// the board pulls the difference from the bidder and keeps it (the pot).
contract FloorBoard {
    uint256 private constant Q = 1e18;

    struct Listing {
        address owner;
        uint256 paid;
        bool present;
        uint256 index;
    }

    struct Row {
        address bidder;
        uint256 paid;
        uint256 firstAt;
        bytes32 key;
        string url;
        string title;
    }

    IQusd public immutable qusd;
    mapping(bytes32 => Listing) public listings;
    Row[] private rows;
    uint256 private pot;
    uint256 private top;

    event Bid(bytes32 indexed key, address indexed bidder, uint256 total, uint256 charged);

    constructor(address qusdToken) {
        qusd = IQusd(qusdToken);
    }

    function stats() external view returns (uint256, uint256, uint256) {
        return (rows.length, pot, top);
    }

    function row(uint256 i)
        external
        view
        returns (uint256, address, uint256, uint256, bytes32, string memory, string memory)
    {
        Row storage r = rows[i];
        return (i, r.bidder, r.paid, r.firstAt, r.key, r.url, r.title);
    }

    function bid(string calldata url, string calldata title, uint256 amount) external {
        require(amount >= Q && amount <= 999_999 * Q && amount % Q == 0, "TINY");
        require(bytes(url).length > 0 && bytes(url).length <= 256, "URL");
        require(bytes(title).length <= 256, "TITLE");
        bytes32 key = keccak256(bytes(url));
        Listing storage l = listings[key];
        uint256 charge;
        if (l.present) {
            require(l.owner == msg.sender, "OWNER");
            require(amount >= l.paid + Q, "TINY");
            require(!(amount > top && amount < top + 5 * Q), "TOP");
            charge = amount - l.paid;
            l.paid = amount;
            rows[l.index].paid = amount;
        } else {
            require(amount >= 10 * Q, "TINY");
            require(rows.length < 256, "FULL");
            require(top == 0 || !(amount > top && amount < top + 5 * Q), "TOP");
            charge = amount;
            listings[key] = Listing(msg.sender, amount, true, rows.length);
            rows.push(Row(msg.sender, amount, block.timestamp, key, url, title));
        }
        require(qusd.transferFrom(msg.sender, address(this), charge), "QUSD");
        pot += charge;
        if (amount > top) top = amount;
        emit Bid(key, msg.sender, amount, charge);
    }
}
