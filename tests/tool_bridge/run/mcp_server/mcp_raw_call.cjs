// Raw HTTP at the tool bridge's MCP server, for the tests: posts the bytes of
// <request file> to http://127.0.0.1:<port>/mcp (with the bearer when <key>
// is not empty) and prints "status=<code>", "www-authenticate=<header>" and
// the body (of an event stream, its data lines).
//
// With <seconds>, the same call is made again and again for that long, and
// what came back is counted instead: "calls=", "succeeded=" (a result
// without isError), "refused=" (a FAILED result), then the first answer that
// was neither.
//
//   node mcp_raw_call.cjs <port> <key> <request file> [<seconds>]
'use strict';
const fs = require('node:fs');
const http = require('node:http');

const [port, key, requestFile, seconds] = process.argv.slice(2);
const body = fs.readFileSync(requestFile);

function call() {
    return new Promise((resolve) => {
        const headers = {
            'Content-Type': 'application/json',
            Accept: 'application/json, text/event-stream',
            'Content-Length': body.length,
        };
        if (key) headers.Authorization = `Bearer ${key}`;
        const request = http.request({ host: '127.0.0.1', port: Number(port), path: '/mcp', method: 'POST', headers },
            (res) => {
                const parts = [];
                res.on('data', (d) => parts.push(d));
                res.on('end', () => {
                    let text = Buffer.concat(parts).toString('utf8');
                    if (String(res.headers['content-type']).startsWith('text/event-stream'))
                        text = text.split('\n').filter((l) => l.startsWith('data: ')).map((l) => l.slice(6)).join('\n');
                    resolve({ status: res.statusCode, auth: res.headers['www-authenticate'] ?? '', text });
                });
            });
        request.on('error', (error) => resolve({ status: 0, auth: '', text: `request failed: ${error.message}` }));
        request.end(body);
    });
}

async function main() {
    if (!seconds) {
        const answer = await call();
        process.stdout.write(`status=${answer.status}\nwww-authenticate=${answer.auth}\n${answer.text}\n`);
        return;
    }
    const until = Date.now() + Number(seconds) * 1000;
    let calls = 0, succeeded = 0, refused = 0, other = '';
    while (Date.now() < until) {
        const answer = await call();
        ++calls;
        let result;
        try {
            result = JSON.parse(answer.text).result;
        } catch {
            result = undefined;
        }
        if (answer.status === 200 && result && !result.isError) ++succeeded;
        else if (answer.status === 200 && result?.isError && answer.text.includes('FAILED')) ++refused;
        else if (!other) other = `status=${answer.status} ${answer.text}`;
    }
    process.stdout.write(`calls=${calls}\nsucceeded=${succeeded}\nrefused=${refused}\n${other}\n`);
}
main();
