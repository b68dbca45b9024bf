// A static server of the site for the page's tests of failures and of going offline: each file as
// it is, or with a fault (a dropped connection, a body cut short, a wrong Content-Encoding, no
// answer, a 404, an empty or damaged body, or other bytes), and a close that ends every
// connection at once, as a server that has gone.
import { readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize } from 'node:path';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.wasm': 'application/wasm',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
};

// What a fault does to the answer for a file whose bytes are `body`.
const faults = {
  // The connection closes before any answer.
  drop: (response) => response.socket.destroy(),
  // The headers promise the whole file; half of it comes, then the connection closes.
  cut: (response, body, type) => {
    response.writeHead(200, { 'Content-Type': type, 'Content-Length': body.length });
    response.write(body.subarray(0, body.length >> 1), () => response.socket.destroy());
  },
  // Said to be gzip, sent as it is: the browser cannot decode it.
  encoding: (response, body, type) => {
    response.writeHead(200, { 'Content-Type': type, 'Content-Encoding': 'gzip' });
    response.end(body);
  },
  // No answer at all, until the server closes.
  stall: () => {},
  404: (response) => {
    response.writeHead(404);
    response.end();
  },
  empty: (response, body, type) => {
    response.writeHead(200, { 'Content-Type': type });
    response.end();
  },
  // The right length, the wrong bytes.
  damaged: (response, body, type) => {
    response.writeHead(200, { 'Content-Type': type });
    response.end(Buffer.alloc(body.length, 0x5a));
  },
};

// Serves `root` on a free port of 127.0.0.1. `faultsByName` maps a file's name to a fault above, or
// to a function of its bytes that gives the bytes to send; it may be changed while serving.
export async function serveWithFaults(root, faultsByName = {}) {
  const sockets = new Set();
  const requests = [];
  let failed = [];
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
    const name = path === '/' ? 'index.html' : path.slice(1);
    requests.push(name);
    const file = join(root, name);
    let body;
    try {
      if (!file.startsWith(root) || !statSync(file).isFile()) throw new Error('not a file');
      body = readFileSync(file);
    } catch {
      failed.push(`HTTP 404: ${request.url}`);
      response.writeHead(404);
      response.end();
      return;
    }
    const type = types[extname(file)] ?? 'application/octet-stream';
    const fault = served.faults[name];
    if (typeof fault === 'function') body = fault(body);
    if (typeof fault === 'string') {
      faults[fault](response, body, type);
      return;
    }
    response.writeHead(200, { 'Content-Type': type });
    response.end(body);
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const served = {
    url: `http://127.0.0.1:${server.address().port}/`,
    faults: faultsByName,
    requests,
    // The requests for files the site does not have, since the last call (as serve()'s).
    failures: () => {
      const list = failed;
      failed = [];
      return list;
    },
    // Stops listening and ends every connection, a stalled one too.
    close: () => new Promise((resolve) => {
      server.close(() => resolve());
      for (const socket of sockets) socket.destroy();
    }),
  };
  return served;
}
