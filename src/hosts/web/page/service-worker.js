// The page's service worker: keeps the site's files, so that once visited the page loads and plays
// with the server gone. The build writes the site's file list and a hash of their bytes over the
// two placeholders (make_service_worker.cmake): a rebuilt site brings a new worker with a new cache,
// and the old cache is deleted when the new worker takes over. Online every file comes from the
// server as before, so a rebuilt site is never served stale; the cache answers when the server
// does not. Web host.
'use strict';
const siteHash = 'SITE_HASH';
const siteFiles = ['SITE_FILES'];
const cacheName = `korvessa-${siteHash}`;

self.addEventListener('install', (event) => {
  // From the server, never from the browser's HTTP cache, which may hold an older build's file.
  event.waitUntil(caches.open(cacheName)
    .then((cache) => cache.addAll(siteFiles.map((file) => new Request(file, { cache: 'reload' }))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith('korvessa-') && name !== cacheName)
      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  // The page's options are in the query (?keys=p&clock=virtual): the cached page is the same.
  event.respondWith(fetch(request).catch(async (error) => {
    const cached = await caches.match(request, { cacheName, ignoreSearch: true });
    if (cached) return cached;
    throw error;
  }));
});
