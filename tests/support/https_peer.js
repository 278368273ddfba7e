// A scripted HTTPS peer for tests, on node's own https module only.
//
//   node https_peer.js <folder>
//
// Serves on 127.0.0.1, on a port the system picks, with <folder>/server.pem
// and <folder>/server.key. Once listening it writes the port to
// <folder>/port (through a rename, so a reader never sees half of it).
//
// Replies: a request for /a/b is answered from the file <folder>/replies/a/b,
// read afresh for every request so a test can change it between calls: the
// first line is the status code, everything after it the body (sent as
// application/json). No such file: 404.
//
// Records: before it answers, every request is written whole to
// <folder>/requests/<n> (n = 1, 2, ...): the request line, the header lines
// as sent, a blank line and the body, with CRLF line ends.
'use strict';

const fs = require('fs');
const https = require('https');
const path = require('path');

const folder = process.argv[2];
if (!folder) {
  process.stderr.write('usage: node https_peer.js <folder>\n');
  process.exit(2);
}

function writeWhole(file, bytes) {
  const partial = file + '.partial';
  fs.writeFileSync(partial, bytes);
  fs.renameSync(partial, file);
}

const requestsFolder = path.join(folder, 'requests');
fs.mkdirSync(requestsFolder, { recursive: true });
let recorded = 0;

function record(req, body) {
  const lines = [`${req.method} ${req.url} HTTP/${req.httpVersion}`];
  for (let i = 0; i + 1 < req.rawHeaders.length; i += 2) {
    lines.push(`${req.rawHeaders[i]}: ${req.rawHeaders[i + 1]}`);
  }
  const head = Buffer.from(lines.join('\r\n') + '\r\n\r\n', 'latin1');
  recorded += 1;
  writeWhole(path.join(requestsFolder, String(recorded)), Buffer.concat([head, body]));
}

function scriptedReply(urlPath) {
  // Only plain path segments: the reply files stay inside <folder>/replies.
  const segments = urlPath.split('?')[0].split('/').filter((s) => s !== '');
  if (segments.some((s) => s === '..' || s === '.')) return null;
  let text;
  try {
    text = fs.readFileSync(path.join(folder, 'replies', ...segments));
  } catch (e) {
    return null;
  }
  const newline = text.indexOf(10);
  const statusLine = (newline < 0 ? text : text.subarray(0, newline)).toString('latin1').trim();
  const status = Number.parseInt(statusLine, 10);
  if (!(status >= 100 && status <= 599)) return null;
  return { status, body: newline < 0 ? Buffer.alloc(0) : text.subarray(newline + 1) };
}

const server = https.createServer(
  {
    cert: fs.readFileSync(path.join(folder, 'server.pem')),
    key: fs.readFileSync(path.join(folder, 'server.key')),
  },
  (req, res) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => {
      record(req, Buffer.concat(chunks));
      const reply = scriptedReply(req.url);
      if (!reply) {
        res.writeHead(404, { 'Content-Type': 'text/plain', 'Content-Length': 0 });
        res.end();
        return;
      }
      res.writeHead(reply.status, { 'Content-Type': 'application/json', 'Content-Length': reply.body.length });
      res.end(reply.body);
    });
  },
);

server.listen(0, '127.0.0.1', () => {
  writeWhole(path.join(folder, 'port'), String(server.address().port));
});

process.on('SIGTERM', () => {
  server.close();
  process.exit(0);
});
