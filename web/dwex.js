// The partner's own live site replaces this page at once.
location.replace("https://dwex.app");
