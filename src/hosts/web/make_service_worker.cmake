# Writes the site's service worker: the page's service-worker.js with its placeholders replaced by
# the site's files (relative to the site) and a hash of their names and bytes. Run by the build
# after every file of the site is in place:
#   cmake -DSITE=DIR -DTEMPLATE=FILE "-DFILES=a;b;..." -P make_service_worker.cmake
set(digests "")
set(quoted "'./'")
foreach(name ${FILES})
  file(SHA256 ${SITE}/${name} digest)
  string(APPEND digests "${name} ${digest}\n")
  string(APPEND quoted ", '${name}'")
endforeach()
string(SHA256 site_hash "${digests}")
string(SUBSTRING ${site_hash} 0 16 site_hash)
file(READ ${TEMPLATE} text)
string(REPLACE "'SITE_HASH'" "'${site_hash}'" text "${text}")
string(REPLACE "'SITE_FILES'" "${quoted}" text "${text}")
file(WRITE ${SITE}/service-worker.js "${text}")
