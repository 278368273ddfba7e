// A small MCP server playing the gateway for the probe's tests, on the same
// pinned SDK as the probe (loaded from the Tools folder it was installed in):
//
//   node mcp_test_server.cjs <tools folder> <port> <bearer> <root folder> [tool to leave out]
//
// Streamable HTTP on 127.0.0.1:<port>/mcp, stateless (a server per request).
// Every request must carry "Authorization: Bearer <bearer>", else 401. The
// gateway's tools work only inside <root folder>: FileTools::WriteFile,
// FileTools::ReadFile and SystemTools::ExecuteCommand (a POSIX command line,
// run by /bin/sh in the root folder).
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { createRequire } = require('node:module');

const [toolsDir, portText, bearer, rootArg, leftOut] = process.argv.slice(2);
const sdk = createRequire(path.join(toolsDir, 'package.json'));
const { Server } = sdk('@modelcontextprotocol/sdk/server/index.js');
const { StreamableHTTPServerTransport } = sdk('@modelcontextprotocol/sdk/server/streamableHttp.js');
const { CallToolRequestSchema, ListToolsRequestSchema } = sdk('@modelcontextprotocol/sdk/types.js');

const root = fs.realpathSync(rootArg);

function insideRoot(p) {
    const resolved = path.resolve(root, String(p ?? ''));
    const relative = path.relative(root, resolved);
    if (relative.startsWith('..') || path.isAbsolute(relative)) throw new Error(`path outside the root: ${resolved}`);
    return resolved;
}

function runCommand(command, timeoutMs) {
    return new Promise((resolve) => {
        const child = spawn('/bin/sh', ['-c', String(command)], { cwd: root, stdio: ['ignore', 'pipe', 'pipe'] });
        let stdout = '';
        let stderr = '';
        child.stdout.on('data', (d) => { stdout += d; });
        child.stderr.on('data', (d) => { stderr += d; });
        const timer = setTimeout(() => child.kill('SIGKILL'), Number(timeoutMs) || 10000);
        child.on('close', (code) => {
            clearTimeout(timer);
            resolve({ exit_code: code, stdout, stderr });
        });
    });
}

const text = (t) => ({ content: [{ type: 'text', text: t }] });
const failed = (t) => ({ content: [{ type: 'text', text: t }], isError: true });

const tools = {
    'FileTools::WriteFile': {
        schema: { path: 'string', text: 'string', encoding: 'string', line_endings: 'string', create_dirs: 'string',
                  overwrite: 'string' },
        run: async (args) => {
            const target = insideRoot(args.path);
            if (args.create_dirs === 'true') fs.mkdirSync(path.dirname(target), { recursive: true });
            fs.writeFileSync(target, String(args.text ?? ''), { flag: args.overwrite === 'false' ? 'wx' : 'w' });
            return text(JSON.stringify({ status: 'SUCCESS', path: target }));
        },
    },
    'FileTools::ReadFile': {
        schema: { path: 'string' },
        run: async (args) => text(fs.readFileSync(insideRoot(args.path), 'utf8')),
    },
    'SystemTools::ExecuteCommand': {
        schema: { command: 'string', timeout_ms: 'number', use_shell: 'string' },
        run: async (args) => {
            const result = await runCommand(args.command, args.timeout_ms);
            const body = JSON.stringify(result);
            return result.exit_code === 0 ? text(body) : failed(body);
        },
    },
};
if (leftOut) delete tools[leftOut];

function newServer() {
    const server = new Server({ name: 'mardotel-test-gateway', version: '1.0.0' }, { capabilities: { tools: {} } });
    server.setRequestHandler(ListToolsRequestSchema, async () => ({
        tools: Object.entries(tools).map(([name, tool]) => ({
            name,
            inputSchema: {
                type: 'object',
                properties: Object.fromEntries(Object.entries(tool.schema).map(([k, type]) => [k, { type }])),
            },
        })),
    }));
    server.setRequestHandler(CallToolRequestSchema, async (request) => {
        const tool = tools[request.params.name];
        if (!tool) return failed(`Unknown tool: ${request.params.name}`);
        try {
            return await tool.run(request.params.arguments ?? {});
        } catch (error) {
            return failed(`Error executing tool ${request.params.name}: ${error.message}`);
        }
    });
    return server;
}

const httpServer = http.createServer(async (req, res) => {
    if (req.headers.authorization !== `Bearer ${bearer}`) {
        res.writeHead(401, { 'Content-Type': 'application/json' }).end('{"error":"invalid bearer"}');
        return;
    }
    if (!req.url.startsWith('/mcp')) {
        res.writeHead(404).end();
        return;
    }
    const server = newServer();
    const transport = new StreamableHTTPServerTransport({ sessionIdGenerator: undefined });
    res.on('close', () => {
        transport.close();
        server.close();
    });
    try {
        await server.connect(transport);
        await transport.handleRequest(req, res);
    } catch (error) {
        if (!res.headersSent) res.writeHead(500).end(String(error));
    }
});
httpServer.listen(Number(portText), '127.0.0.1');
process.on('SIGTERM', () => process.exit(0));
