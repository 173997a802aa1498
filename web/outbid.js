// outbid.html: the old board address moves on to the board page.
location.replace("/dedevorar.html");
