// The MCP server of the tool bridge, behind mardotel_mcp_server.sh:
//
//   node mardotel_mcp_server.mjs --root <project folder> [--port 5555]
//
// Streamable HTTP on 127.0.0.1:<port>/mcp only, stateless (a server per
// request), with the SDK's Host check on; a request that carries an Origin
// (a web page) is refused, and every request must carry "Authorization:
// Bearer <MARDOTEL_MCP_API_KEY>". The six tools of the bridge:
//
//   FileTools::WriteFile, FileTools::AppendToFile
//       {path, text, encoding, line_endings, create_dirs, overwrite}
//   FileTools::ReadFile, FileTools::FileExists, FileTools::GetDirectoryListing
//       {path}
//   SystemTools::ExecuteCommand {command, timeout_ms, use_shell}
//
// Reads, listings, writes and folders go to the reference filesystem server
// (@modelcontextprotocol/server-filesystem, a stdio child with the root as
// its one allowed folder; this server offers it no roots, which would
// replace that folder). Appends, the existence test, the encodings ("utf8"
// and "ansi" are both written as UTF-8 without a byte-order mark), line
// endings (CRLF, LF, anything else unchanged), create_dirs and an overwrite
// of "false" are done here, after a check that the canonical path (links
// resolved) lies inside the root.
//
// A command runs as /bin/sh -c <command> through Tools/mardotel-confine in
// the root, in a session of its own, with only PATH, LANG, HOME and TMPDIR
// (a private folder, removed afterwards) in its environment; writes beneath
// the root and the private folder only. At timeout_ms its group gets
// SIGTERM, 2 s later SIGKILL, as it does when the request is cancelled or
// its connection closes. 1 MiB of each output stream is kept. A non-zero
// exit fails with its code.
//
// Failures are results with isError and "status":"FAILED" in their text.
import { spawn } from 'node:child_process';
import { timingSafeEqual } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

// Express comes with the SDK (its server side is built on it), pinned by the
// same lock file.
import express from 'express';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { Server } from '@modelcontextprotocol/sdk/server/index.js';
import { localhostHostValidation } from '@modelcontextprotocol/sdk/server/middleware/hostHeaderValidation.js';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';
import { CallToolRequestSchema, ListToolsRequestSchema } from '@modelcontextprotocol/sdk/types.js';

const toolsDir = path.dirname(fileURLToPath(import.meta.url));
const KEEP_BYTES = 1024 * 1024;
const KILL_GRACE_MS = 2000;
// A write's whole text travels in one request.
const BODY_LIMIT = '64mb';
const CONFINE_UNAVAILABLE = 'Command confinement (Landlock) is not available on this system.';

function usage(problem) {
    process.stderr.write(`${problem}\nusage: mardotel_mcp_server.sh --root <project folder> [--port 5555]\n`);
    process.exit(2);
}

let rootArg = '';
let port = 5555;
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i += 2) {
    if (i + 1 >= argv.length) usage(`missing value for ${argv[i]}`);
    if (argv[i] === '--root') rootArg = argv[i + 1];
    else if (argv[i] === '--port') port = Number.parseInt(argv[i + 1], 10);
    else usage(`unknown argument: ${argv[i]}`);
}
if (!rootArg) usage('--root is required');
if (!Number.isInteger(port) || port < 1 || port > 65535) usage('--port must be a port number');
const apiKey = process.env.MARDOTEL_MCP_API_KEY ?? '';
if (!apiKey) usage('MARDOTEL_MCP_API_KEY must hold the bearer the server requires');
// The key stays with this process: children never see it.
delete process.env.MARDOTEL_MCP_API_KEY;

let root;
try {
    root = fs.realpathSync(rootArg);
    if (!fs.statSync(root).isDirectory()) throw new Error('not a folder');
} catch (error) {
    usage(`--root ${rootArg}: ${error.message}`);
}
const confineHelper = path.join(toolsDir, 'mardotel-confine');

// ---- results -------------------------------------------------------------

const ok = (text) => ({ content: [{ type: 'text', text }] });
const failed = (error) => ({
    content: [{ type: 'text', text: JSON.stringify({ status: 'FAILED', error: String(error) }) }],
    isError: true,
});

class ToolFailure extends Error {}

// ---- paths ---------------------------------------------------------------

// The canonical form of a path that may not exist yet: its deepest existing
// folder with links resolved, and the rest as written.
function canonical(p) {
    let existing = path.resolve(root, p);
    const rest = [];
    for (;;) {
        try {
            return path.join(fs.realpathSync(existing), ...rest.reverse());
        } catch (error) {
            if (error.code !== 'ENOENT' && error.code !== 'ENOTDIR') throw error;
            const parent = path.dirname(existing);
            if (parent === existing) throw error;
            rest.push(path.basename(existing));
            existing = parent;
        }
    }
}

// The path inside the root, links resolved; ToolFailure otherwise.
function insideRoot(p) {
    if (typeof p !== 'string' || p.trim() === '') throw new ToolFailure('path is empty');
    if (p.split(/[\\/]/).includes('..')) throw new ToolFailure(`path may not contain "..": ${p}`);
    const resolved = canonical(p);
    const relative = path.relative(root, resolved);
    if (relative === '' || relative.startsWith('..') || path.isAbsolute(relative))
        throw new ToolFailure(`path is outside the allowed root ${root}: ${p}`);
    return resolved;
}

function withLineEndings(text, lineEndings) {
    const mode = String(lineEndings ?? '').trim().toUpperCase();
    if (mode === 'CRLF') return text.replace(/\r?\n/g, '\r\n');
    if (mode === 'LF') return text.replace(/\r\n/g, '\n');
    return text;
}

// ---- the reference filesystem server -------------------------------------

let fsClient;
async function startFilesystemServer() {
    const entry = path.join(toolsDir, 'node_modules', '@modelcontextprotocol', 'server-filesystem', 'dist', 'index.js');
    if (!fs.existsSync(entry))
        throw new Error(`the reference filesystem server is not installed (${entry}): run npm ci in ${toolsDir}`);
    const transport = new StdioClientTransport({ command: process.execPath, args: [entry, root], stderr: 'ignore' });
    fsClient = new Client({ name: 'mardotel-mcp-server', version: '1.0.0' });
    await fsClient.connect(transport);
}

async function viaFilesystem(name, args, signal) {
    const result = await fsClient.callTool({ name, arguments: args }, undefined, { signal });
    const text = (result?.content ?? []).filter((c) => c?.type === 'text').map((c) => c.text).join('\n');
    if (result?.isError) throw new ToolFailure(text || `${name} failed`);
    return text;
}

// ---- the file tools ------------------------------------------------------

async function writeFile(args, signal, append) {
    const target = insideRoot(args.path);
    const text = withLineEndings(String(args.text ?? ''), args.line_endings);
    if (args.create_dirs === 'true') await viaFilesystem('create_directory', { path: path.dirname(target) }, signal);
    if (append) {
        if (!fs.existsSync(path.dirname(target))) throw new ToolFailure(`folder does not exist: ${path.dirname(target)}`);
        // Checked again right before the append: the folder is the root's.
        fs.appendFileSync(insideRoot(target), text, { encoding: 'utf8' });
        return ok(JSON.stringify({ status: 'SUCCESS', path: target, bytes: Buffer.byteLength(text) }));
    }
    if (args.overwrite === 'false' && fs.existsSync(target))
        throw new ToolFailure(`file exists and overwrite is "false": ${target}`);
    await viaFilesystem('write_file', { path: target, content: text }, signal);
    return ok(JSON.stringify({ status: 'SUCCESS', path: target, bytes: Buffer.byteLength(text) }));
}

async function readFile(args, signal) {
    return ok(await viaFilesystem('read_text_file', { path: insideRoot(args.path) }, signal));
}

async function fileExists(args) {
    const target = insideRoot(args.path);
    let stat;
    try {
        stat = fs.statSync(target);
    } catch {
        throw new ToolFailure(`file does not exist: ${target}`);
    }
    if (!stat.isFile()) throw new ToolFailure(`not a file: ${target}`);
    return ok(JSON.stringify({ status: 'SUCCESS', path: target, exists: true, bytes: stat.size }));
}

async function listDirectory(args, signal) {
    const target = path.resolve(root, String(args.path ?? ''));
    // The root itself may be listed; anything else must lie inside it.
    const folder = canonical(target) === root ? root : insideRoot(args.path);
    return ok(await viaFilesystem('list_directory', { path: folder }, signal));
}

// ---- the command tool ----------------------------------------------------

function keepBounded(chunks, chunk) {
    if (chunks.size >= KEEP_BYTES) return;
    const room = KEEP_BYTES - chunks.size;
    const kept = chunk.length > room ? chunk.subarray(0, room) : chunk;
    chunks.parts.push(kept);
    chunks.size += kept.length;
}

function executeCommand(args, signal) {
    return new Promise((resolve) => {
        const command = String(args.command ?? '');
        if (command.trim() === '') return resolve(failed('command is empty'));
        if (!fs.existsSync(confineHelper))
            return resolve(failed(`Command not run: the confinement helper ${confineHelper} is missing.`));
        const privateDir = fs.mkdtempSync(path.join(os.tmpdir(), 'mardotel-cmd-'));
        const env = {
            PATH: process.env.PATH ?? '/usr/bin:/bin',
            LANG: process.env.LANG ?? 'C.UTF-8',
            HOME: privateDir,
            TMPDIR: privateDir,
        };
        const timeoutMs = Math.max(1, Number(args.timeout_ms) || 300000);
        const child = spawn(confineHelper, [root, privateDir, '/bin/sh', '-c', command], {
            cwd: root, env, detached: true, stdio: ['ignore', 'pipe', 'pipe'],
        });
        const out = { parts: [], size: 0 };
        const err = { parts: [], size: 0 };
        child.stdout.on('data', (d) => keepBounded(out, d));
        child.stderr.on('data', (d) => keepBounded(err, d));
        let ending = '';
        let killTimer;
        const end = (why) => {
            if (ending) return;
            ending = why;
            try { process.kill(-child.pid, 'SIGTERM'); } catch { /* gone */ }
            killTimer = setTimeout(() => {
                try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone */ }
            }, KILL_GRACE_MS);
        };
        const timer = setTimeout(() => end(`timed out after ${timeoutMs} ms`), timeoutMs);
        const onAbort = () => end('cancelled');
        signal?.addEventListener('abort', onAbort);
        if (signal?.aborted) onAbort();
        child.on('error', (error) => {
            clearTimeout(timer);
            resolve(failed(`cannot start the command: ${error.message}`));
        });
        child.on('close', (code, sig) => {
            clearTimeout(timer);
            clearTimeout(killTimer);
            signal?.removeEventListener('abort', onAbort);
            // What the command left in its session goes with it.
            try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone */ }
            fs.rmSync(privateDir, { recursive: true, force: true });
            const stdout = Buffer.concat(out.parts).toString('utf8');
            const stderr = Buffer.concat(err.parts).toString('utf8');
            if (code === 125 && stderr.startsWith('mardotel-confine: confinement unavailable')) {
                const unavailable = stderr.includes('Landlock is not available');
                return resolve(failed(unavailable ? CONFINE_UNAVAILABLE : `Command not run: ${stderr.trim()}`));
            }
            const exitCode = code ?? 128 + (os.constants.signals[sig] ?? 0);
            const body = { exit_code: exitCode, stdout, stderr };
            if (ending) return resolve(failed(JSON.stringify({ ...body, error: `command ${ending}` })));
            if (exitCode !== 0)
                return resolve(failed(JSON.stringify({ ...body, error: `command exited with code ${exitCode}` })));
            resolve(ok(JSON.stringify({ status: 'SUCCESS', ...body })));
        });
    });
}

// ---- the MCP face --------------------------------------------------------

const fileArgs = {
    path: { type: 'string' }, text: { type: 'string' }, encoding: { type: 'string' },
    line_endings: { type: 'string' }, create_dirs: { type: 'string' }, overwrite: { type: 'string' },
};
const pathArgs = { path: { type: 'string' } };
const tools = {
    'FileTools::WriteFile': { properties: fileArgs, required: ['path', 'text'], run: (a, s) => writeFile(a, s, false) },
    'FileTools::AppendToFile': { properties: fileArgs, required: ['path', 'text'], run: (a, s) => writeFile(a, s, true) },
    'FileTools::ReadFile': { properties: pathArgs, required: ['path'], run: readFile },
    'FileTools::FileExists': { properties: pathArgs, required: ['path'], run: fileExists },
    'FileTools::GetDirectoryListing': { properties: pathArgs, required: ['path'], run: listDirectory },
    'SystemTools::ExecuteCommand': {
        properties: { command: { type: 'string' }, timeout_ms: { type: 'number' }, use_shell: { type: 'string' } },
        required: ['command'],
        run: executeCommand,
    },
};

function newServer() {
    const server = new Server({ name: 'mardotel-mcp-server', version: '1.0.0' }, { capabilities: { tools: {} } });
    server.setRequestHandler(ListToolsRequestSchema, async () => ({
        tools: Object.entries(tools).map(([name, t]) => ({
            name,
            inputSchema: { type: 'object', properties: t.properties, required: t.required },
        })),
    }));
    server.setRequestHandler(CallToolRequestSchema, async (request, extra) => {
        const tool = tools[request.params.name];
        if (!tool) return failed(`unknown tool: ${request.params.name}`);
        try {
            return await tool.run(request.params.arguments ?? {}, extra.signal);
        } catch (error) {
            return failed(error instanceof ToolFailure ? error.message : `${error?.message ?? error}`);
        }
    });
    return server;
}

function bearerMatches(header) {
    const expected = Buffer.from(`Bearer ${apiKey}`);
    const given = Buffer.from(String(header ?? ''));
    return given.length === expected.length && timingSafeEqual(given, expected);
}

// The SDK's Host check first, then the Origin and the bearer, and only then
// is a body read.
const app = express();
app.use(localhostHostValidation());
app.use((req, res, next) => {
    if (req.headers.origin !== undefined) return res.status(403).json({ error: 'requests from web pages are refused' });
    if (!bearerMatches(req.headers.authorization)) return res.status(401).json({ error: 'bearer required' });
    next();
});
app.use(express.json({ limit: BODY_LIMIT }));
app.post('/mcp', async (req, res) => {
    const server = newServer();
    const transport = new StreamableHTTPServerTransport({ sessionIdGenerator: undefined });
    // A closed connection ends the request's work (a running command too).
    res.on('close', () => {
        transport.close().catch(() => {});
        server.close().catch(() => {});
    });
    try {
        await server.connect(transport);
        await transport.handleRequest(req, res, req.body);
    } catch (error) {
        if (!res.headersSent) res.status(500).json({ error: String(error?.message ?? error) });
    }
});
app.all('/mcp', (req, res) => res.status(405).set('Allow', 'POST').json({ error: 'method not allowed' }));

try {
    await startFilesystemServer();
} catch (error) {
    process.stderr.write(`mardotel MCP server: ${error.message}\n`);
    process.exit(1);
}
const listener = app.listen(port, '127.0.0.1', () => {
    process.stdout.write(`mardotel MCP server: http://127.0.0.1:${port}/mcp, root ${root}\n`);
});
listener.on('error', (error) => {
    process.stderr.write(`mardotel MCP server: ${error.message}\n`);
    process.exit(1);
});
const stop = () => {
    listener.close();
    fsClient?.close().catch(() => {});
    process.exit(0);
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
