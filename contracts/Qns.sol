// SPDX-License-Identifier: MIT
pragma solidity 0.8.39;

// The `.hood` name registry: an EIP-137-style registry whose `.hood` node belongs to the contract
// itself, with one built-in resolver record per name (owner, target address, X25519 mail key,
// registration time) and a primary name per address.
contract Qns {
    struct Record {
        address owner;
        address addr;
        bytes32 x25519;
        uint64 time;
    }

    bytes32 public constant ROOT_NODE = bytes32(0);
    bytes32 public constant HOOD_NODE = keccak256(abi.encodePacked(bytes32(0), keccak256("hood")));

    mapping(bytes32 => address) private owners;
    mapping(bytes32 => uint64) private ttls;
    mapping(bytes32 => Record) private records;
    mapping(bytes32 => string) public names;
    mapping(address => string) public primary;

    event Transfer(bytes32 indexed node, address owner);
    event NewOwner(bytes32 indexed node, bytes32 indexed label, address owner);
    event Registered(bytes32 indexed node, string name, address indexed owner, bytes32 x25519);
    event AddrChanged(bytes32 indexed node, address a);
    event X25519Changed(bytes32 indexed node, bytes32 x25519);
    event PrimaryChanged(address indexed account, string name);

    constructor() {
        owners[ROOT_NODE] = msg.sender;
        emit Transfer(ROOT_NODE, msg.sender);
        owners[HOOD_NODE] = address(this);
        names[HOOD_NODE] = "hood";
        emit NewOwner(ROOT_NODE, keccak256("hood"), address(this));
        emit Transfer(HOOD_NODE, address(this));
    }

    // --- the `.hood` names -------------------------------------------------------------------

    function register(string calldata label, bytes32 x25519) external {
        require(validLabel(bytes(label)), "NAME");
        require(owners[HOOD_NODE] == address(this), "TLD");
        bytes32 labelHash = keccak256(bytes(label));
        bytes32 node = keccak256(abi.encodePacked(HOOD_NODE, labelHash));
        require(owners[node] == address(0), "TAKEN");
        string memory full = string.concat(label, ".hood");
        owners[node] = msg.sender;
        records[node] = Record(msg.sender, msg.sender, x25519, uint64(block.timestamp));
        names[node] = full;
        if (bytes(primary[msg.sender]).length == 0) {
            primary[msg.sender] = full;
            emit PrimaryChanged(msg.sender, full);
        }
        emit NewOwner(HOOD_NODE, labelHash, msg.sender);
        emit Registered(node, full, msg.sender, x25519);
        emit Transfer(node, msg.sender);
        emit AddrChanged(node, msg.sender);
    }

    function setAddr(bytes32 node, address a) external {
        require(owners[node] == msg.sender, "OWNER");
        require(a != address(0), "ADDR");
        records[node].addr = a;
        emit AddrChanged(node, a);
    }

    function setX25519(bytes32 node, bytes32 x25519) external {
        require(owners[node] == msg.sender, "OWNER");
        records[node].x25519 = x25519;
        emit X25519Changed(node, x25519);
    }

    // Makes a name the caller owns (label followed by ".hood") the caller's primary name.
    function setName(string calldata name_) external {
        bytes memory b = bytes(name_);
        require(b.length > 5 && endsWithHood(b), "TLD");
        bytes32 node = nodeOf(name_);
        require(owners[node] == msg.sender, "OWNER");
        primary[msg.sender] = name_;
        emit PrimaryChanged(msg.sender, name_);
    }

    function resolveName(string calldata name_) external view returns (address, address, bytes32, uint64) {
        return record(nodeOf(name_));
    }

    function record(bytes32 node) public view returns (address, address, bytes32, uint64) {
        Record storage r = records[node];
        return (r.owner, r.addr, r.x25519, r.time);
    }

    function reverse(address a) external view returns (string memory) {
        return primary[a];
    }

    function available(string calldata label) external view returns (bool) {
        if (!validLabel(bytes(label))) return false;
        return owners[keccak256(abi.encodePacked(HOOD_NODE, keccak256(bytes(label))))] == address(0);
    }

    function recordExists(bytes32 node) external view returns (bool) {
        return records[node].owner != address(0);
    }

    function addr(bytes32 node) external view returns (address) {
        return records[node].addr;
    }

    function name(bytes32 node) external view returns (string memory) {
        return names[node];
    }

    // --- the registry ------------------------------------------------------------------------

    function owner(bytes32 node) external view returns (address) {
        return owners[node];
    }

    function resolver(bytes32 node) external view returns (address) {
        return records[node].owner != address(0) ? address(this) : address(0);
    }

    function ttl(bytes32 node) external view returns (uint64) {
        return ttls[node];
    }

    function setOwner(bytes32 node, address o) external {
        require(owners[node] == msg.sender, "OWNER");
        owners[node] = o;
        emit Transfer(node, o);
    }

    function setSubnodeOwner(bytes32 node, bytes32 label, address o) external returns (bytes32) {
        require(owners[node] == msg.sender, "OWNER");
        bytes32 sub = keccak256(abi.encodePacked(node, label));
        owners[sub] = o;
        emit NewOwner(node, label, o);
        return sub;
    }

    // EIP-137 namehash with ASCII lower-casing; labels from the right, empty labels skipped.
    function nodeOf(string calldata name_) public pure returns (bytes32 node) {
        bytes memory b = bytes(name_);
        for (uint256 i = 0; i < b.length; i++) {
            bytes1 c = b[i];
            if (c >= 0x41 && c <= 0x5a) b[i] = bytes1(uint8(c) + 32);
        }
        uint256 end = b.length;
        while (end > 0) {
            uint256 start = end;
            while (start > 0 && b[start - 1] != ".") start--;
            if (start < end) {
                bytes memory label = new bytes(end - start);
                for (uint256 j = 0; j < label.length; j++) label[j] = b[start + j];
                node = keccak256(abi.encodePacked(node, keccak256(label)));
            }
            end = start == 0 ? 0 : start - 1;
        }
    }

    // --- label rule --------------------------------------------------------------------------

    function endsWithHood(bytes memory b) private pure returns (bool) {
        uint256 n = b.length;
        return n >= 5 && b[n - 5] == "." && b[n - 4] == "h" && b[n - 3] == "o" && b[n - 2] == "o" && b[n - 1] == "d";
    }

    function validLabel(bytes memory b) private pure returns (bool) {
        if (b.length < 3 || b.length > 32) return false;
        if (b[0] == "-" || b[b.length - 1] == "-") return false;
        if (b[0] == "0" && b[1] == "x") return false;
        for (uint256 i = 0; i < b.length; i++) {
            bytes1 c = b[i];
            bool ok = (c >= "a" && c <= "z") || (c >= "0" && c <= "9") || c == "-";
            if (!ok) return false;
        }
        return !reserved(keccak256(b));
    }

    function reserved(bytes32 h) private pure returns (bool) {
        return h == keccak256("www") || h == keccak256("mail") || h == keccak256("email") || h == keccak256("qoxmail")
            || h == keccak256("qxmail") || h == keccak256("ombrix") || h == keccak256("registry")
            || h == keccak256("resolver") || h == keccak256("admin") || h == keccak256("root") || h == keccak256("ens")
            || h == keccak256("eth") || h == keccak256("hood") || h == keccak256("localhost")
            || h == keccak256("official") || h == keccak256("support") || h == keccak256("nic") || h == keccak256("qns");
    }
}
