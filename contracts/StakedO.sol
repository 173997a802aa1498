// SPDX-License-Identifier: MIT
pragma solidity 0.8.39;

interface IStakeToken {
    function transferFrom(address from, address to, uint256 value) external returns (bool);
}

// A plain 18-decimal token whose supply is minted by its subclass.
abstract contract MintedToken {
    uint8 public constant decimals = 18;
    uint256 public totalSupply;
    mapping(address => uint256) public balanceOf;
    mapping(address => mapping(address => uint256)) public allowance;

    event Transfer(address indexed from, address indexed to, uint256 value);
    event Approval(address indexed owner, address indexed spender, uint256 value);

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

    function _mint(address to, uint256 value) internal {
        totalSupply += value;
        balanceOf[to] += value;
        emit Transfer(address(0), to, value);
    }

    function _move(address from, address to, uint256 value) private {
        require(balanceOf[from] >= value, "BALANCE");
        balanceOf[from] -= value;
        balanceOf[to] += value;
        emit Transfer(from, to, value);
    }
}

// gO: stake(amount) pulls O from the caller and mints the same amount of gO.
contract StakedO is MintedToken {
    string public constant name = "Staked OMBRIX";
    string public constant symbol = "gO";
    address public immutable ombrix;

    constructor(address ombrix_) {
        ombrix = ombrix_;
    }

    function stake(uint256 amount) external {
        require(amount > 0, "TINY");
        IStakeToken(ombrix).transferFrom(msg.sender, address(this), amount);
        _mint(msg.sender, amount);
    }
}

// wgO: wrap(amount) pulls gO from the caller and mints the same amount of wgO.
contract WrappedStakedO is MintedToken {
    string public constant name = "Wrapped staked OMBRIX";
    string public constant symbol = "wgO";
    address public immutable staked;

    constructor(address staked_) {
        staked = staked_;
    }

    function wrap(uint256 amount) external {
        require(amount > 0, "TINY");
        IStakeToken(staked).transferFrom(msg.sender, address(this), amount);
        _mint(msg.sender, amount);
    }
}
