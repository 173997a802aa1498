// The wallet page's line to the shell: page commands, navigation, the address check of address.js,
// and the end of a transaction in the signing sheet of sign.js (the shell's own trailing finish is
// dropped when this page has already handled the error).
import { str } from "./wallet-values.js";

export var O = window.ombrix || (window.ombrix = {});
export function send(msg) { return typeof O.send === "function" ? O.send(msg) : false; }
export function go(url) {
  url = str(url);
  if (!url) return;
  if (typeof O.go === "function") O.go(url); else send({ cmd: "go", url: url });
}
// 0x and 40 hex digits in one case or the checksum case (address.js).
export function isAddr(t) { return O.addressOk(str(t)); }

// This page decides itself which errors end a transaction, so the shell's trailing
// ombrix.finishTx after a wallet error is dropped once __walletErr has claimed it (sign.js).
var ended = O.ownFinishTx();
export var finishTx = ended.finish;
export var claimShellFinish = ended.claim;
