#!/bin/sh
# Stand-in for the search program in a build that does not include it.
# It answers every CGI request with a short page that says so.
printf 'Status: 503 Service Unavailable\r\n'
printf 'Content-type: text/html; charset=UTF-8\r\n\r\n'
cat <<'PAGE'
<!DOCTYPE html>
<html lang="en">
<head><meta charset="UTF-8"><title>Search unavailable</title></head>
<body>
<h1>Search program not built</h1>
<p>This site's search index is in place, but the search program that answers
queries was not part of the build that deployed it. Rebuild the program folder
with the search program included and run the indexer again.</p>
</body>
</html>
PAGE
