// The sign-in page's 3D scene (login.html), a module.
import { startLogin } from "/globe.js?v=door";
startLogin(document.getElementById("scene"));
