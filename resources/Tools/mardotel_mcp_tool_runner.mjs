// One MCP tool call of the tool bridge, started by
// mardotel_mcp_tool_launcher.sh as
//
//   node mardotel_mcp_tool_runner.mjs <action.cfg>
//
// with the bearer as the first line of its standard input. action.cfg ([McpToolAction], key
// lines) names the server (McpUrl), the tool (ToolName), the tool time-out
// T (TimeoutSeconds) and the files: ArgumentsPath (the tool's arguments,
// handed on unchanged but for "timeout_ms", which is kept at most T - 10 s so
// that the call ends, FAILED, before the launcher's bound), ResponsePath and
// ResultPath. The runner calls the tool once over Streamable HTTP, then
// writes response.json ("status":"SUCCESS" or "FAILED", the tool's content)
// and result.cfg (FinalDecision, and Message: the tool's text on one line,
// line breaks written as \n), each to a temporary file renamed into place,
// readable by their owner only.
//
// The runner ends when its standard input ends: the program holds that open
// for the run, so a runner never outlives the program. The key comes that
// way too, never through the environment, which any process of the same
// user (and, run as root, a command) could read in /proc. The key is sent only
// over HTTPS or to this computer, and never printed: any text that might
// echo it is masked first.
import { readFileSync, renameSync, writeFileSync } from 'node:fs';

const actionPath = process.argv[2] ?? '';
let apiKey = '';

// The first line of the input is the key; the program ended or gave up when
// the input ends: end with it, writing nothing.
const keyLine = new Promise((resolve) => {
    let pending = '';
    let read = false;
    process.stdin.setEncoding('utf8');
    process.stdin.on('data', (chunk) => {
        if (read) return;
        pending += chunk;
        const end = pending.indexOf('\n');
        if (end < 0) return;
        apiKey = pending.slice(0, end).replace(/\r$/, '');
        pending = '';
        read = true;
        resolve();
    });
});
process.stdin.on('end', () => process.exit(3));
process.stdin.on('error', () => process.exit(3));
process.stdin.resume();

function mask(text) {
    let out = String(text ?? '');
    if (apiKey.length > 0) out = out.split(apiKey).join('***');
    return out;
}

function oneLine(text) {
    return mask(text).replace(/\r\n|\r|\n/g, '\\n').trim();
}

function say(line) {
    process.stdout.write(oneLine(line) + '\n');
}

function publish(target, text) {
    const temporary = `${target}.tmp.${process.pid}`;
    writeFileSync(temporary, text, { mode: 0o600 });
    renameSync(temporary, target);
}

function readAction(file) {
    const values = {};
    for (const raw of readFileSync(file, 'utf8').split(/\r?\n/)) {
        const line = raw.trim();
        const eq = line.indexOf('=');
        if (eq <= 0) continue;
        const key = line.slice(0, eq).toUpperCase();
        if (!(key in values)) values[key] = line.slice(eq + 1);
    }
    return values;
}

let action;
try {
    action = readAction(actionPath);
} catch (error) {
    say(`Cannot read the action file ${actionPath}: ${error.message}`);
    process.exit(2);
}
const mcpUrl = action.MCPURL ?? '';
const toolName = action.TOOLNAME ?? '';
const responsePath = action.RESPONSEPATH ?? '';
const resultPath = action.RESULTPATH ?? '';
const argumentsPath = action.ARGUMENTSPATH ?? '';
const toolTimeoutSeconds = Math.max(30, Number.parseInt(action.TIMEOUTSECONDS ?? '', 10) || 300);
if (!resultPath || !responsePath) {
    say(`The action file ${actionPath} names no ResultPath or ResponsePath.`);
    process.exit(2);
}

function finish(success, message, response) {
    const status = success ? 'SUCCESS' : 'FAILED';
    publish(responsePath, mask(JSON.stringify({ status, tool: toolName, ...response })));
    publish(resultPath, `FinalDecision=${status}\r\nMessage=${oneLine(message)}\r\nToolName=${toolName}\r\n`);
    say(`${toolName} | ${status} | ${message}`);
    process.exit(success ? 0 : 1);
}

function failed(message) {
    finish(false, message, { message: oneLine(message) });
}

function isLoopback(url) {
    return ['127.0.0.1', 'localhost', '[::1]', '::1'].includes(url.hostname);
}

function resultText(result) {
    return (result?.content ?? [])
        .filter((item) => item?.type === 'text')
        .map((item) => item.text)
        .join('\n');
}

async function main() {
    await keyLine;
    let url;
    try {
        url = new URL(mcpUrl);
    } catch {
        return failed(`The MCP URL is not a URL: ${mcpUrl}`);
    }
    if (url.protocol !== 'https:' && !(url.protocol === 'http:' && isLoopback(url)))
        return failed(`The MCP key is sent only over HTTPS or to this computer: ${mcpUrl}`);
    let args;
    try {
        args = JSON.parse(readFileSync(argumentsPath, 'utf8'));
    } catch (error) {
        return failed(`Cannot read the tool arguments ${argumentsPath}: ${error.message}`);
    }
    const capMs = Math.max(1000, (toolTimeoutSeconds - 10) * 1000);
    if (typeof args.timeout_ms === 'number' && args.timeout_ms > capMs) args.timeout_ms = capMs;
    // The call itself ends before the launcher's bound.
    let requestMs = (toolTimeoutSeconds - 5) * 1000;
    if (typeof args.timeout_ms === 'number') requestMs = Math.min(requestMs, args.timeout_ms + 5000);

    let Client, StreamableHTTPClientTransport;
    try {
        ({ Client } = await import('@modelcontextprotocol/sdk/client/index.js'));
        ({ StreamableHTTPClientTransport } = await import('@modelcontextprotocol/sdk/client/streamableHttp.js'));
    } catch (error) {
        return failed(`The MCP SDK cannot be loaded: run npm ci in the program's Tools folder (${error.message})`);
    }
    const client = new Client({ name: 'mardotel-mcp-tool-runner', version: '1.0.0' });
    const transport = new StreamableHTTPClientTransport(url, {
        requestInit: { headers: { Authorization: `Bearer ${apiKey}` } },
    });
    let result;
    try {
        await client.connect(transport, { timeout: Math.min(requestMs, 15000) });
        result = await client.callTool({ name: toolName, arguments: args }, undefined, { timeout: requestMs });
    } catch (error) {
        const status = error?.code;
        if (status === 401 || status === 403)
            return failed(`MCP server refused the bearer at ${mcpUrl} (HTTP ${status}).`);
        return failed(`MCP tool ${toolName} at ${mcpUrl} failed: ${error?.cause?.message ?? error?.message ?? error}`);
    } finally {
        client.close().catch(() => {});
    }
    const text = resultText(result);
    const success = !result?.isError;
    finish(success, text || (success ? '' : 'The tool reported an error without text.'), {
        isError: Boolean(result?.isError),
        content: result?.content ?? [],
    });
}

main().catch((error) => failed(`MCP tool runner failed: ${error?.message ?? error}`));
