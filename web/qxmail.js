// The older mail address: forwards to the mail page with the same query and fragment.
location.replace("/qoxmail.html" + location.search + location.hash);
