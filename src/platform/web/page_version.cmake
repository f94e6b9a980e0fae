# Writes the service worker (cmake -P): the cache key is a hash of the page's files, so that a
# new build is fetched afresh and an unchanged one keeps its cache.
#   -DDIR=... -DFILES=a;b;... -DTEMPLATE=service_worker.js.in -DOUTPUT=.../service_worker.js
set(hashes "")
set(quoted "")
foreach(file IN LISTS FILES)
  file(SHA256 ${DIR}/${file} hash)
  string(APPEND hashes "${file}=${hash}\n")
  list(APPEND quoted "'${file}'")
endforeach()
string(SHA256 version "${hashes}")
string(SUBSTRING ${version} 0 16 TESSALY_PAGE_VERSION)
list(JOIN quoted ", " TESSALY_PAGE_FILES)
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
