// The gateway probe behind mardotel_tavenrix_mcp_probe.sh:
//
//   node mardotel_tavenrix_mcp_probe.mjs <mcp url> <api base url> <out dir>
//
// with the gateway key in MARDOTEL_PROBE_API_KEY. In order, each step bounded
// and the first failure ending the probe:
//   1. GET <api base>/models with the bearer;
//   2. over Streamable HTTP at <mcp url>, with the same bearer: initialize and
//      tools/list, which must name the gateway's file and command tools;
//   3. in a scratch folder of <out dir>: write a token with
//      FileTools::WriteFile, read it back with FileTools::ReadFile, run a
//      command with SystemTools::ExecuteCommand, and run a check command that
//      verifies the written file's content.
// The verdict goes to <out dir>/mcp_result.cfg, written to a temporary file
// and renamed: "Verdict=PASSED" or "Verdict=FAILED" and one "Message=" line.
// Progress lines go to standard output (the console file). The key is never
// printed or written: any text that might echo it is masked first.
import { randomBytes } from 'node:crypto';
import { mkdirSync, renameSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const STEP_TIMEOUT_MS = 15000;
const COMMAND_TIMEOUT_MS = 10000;
// The launcher that runs this probe is killed at 120 s; ending sooner leaves
// a FAILED verdict behind instead of nothing.
const WHOLE_PROBE_MS = 100000;

const WRITE_TOOL = 'FileTools::WriteFile';
const READ_TOOL = 'FileTools::ReadFile';
const COMMAND_TOOL = 'SystemTools::ExecuteCommand';

const [mcpUrl, apiBase, outDir] = process.argv.slice(2);
const apiKey = process.env.MARDOTEL_PROBE_API_KEY ?? '';

class ProbeFailure extends Error {}

function mask(text) {
    let out = String(text);
    if (apiKey.length > 0) out = out.split(apiKey).join('***');
    return out.replace(/[\r\n]+/g, ' ').trim();
}

function say(line) {
    process.stdout.write(mask(line) + '\n');
}

let resultWritten = false;
function writeResult(passed, message) {
    if (resultWritten) return;
    resultWritten = true;
    const text = `Verdict=${passed ? 'PASSED' : 'FAILED'}\r\nMessage=${mask(message)}`;
    const target = path.join(outDir, 'mcp_result.cfg');
    const temporary = `${target}.tmp.${process.pid}`;
    mkdirSync(outDir, { recursive: true });
    writeFileSync(temporary, text);
    renameSync(temporary, target);
    say(`Verdict=${passed ? 'PASSED' : 'FAILED'} ${message}`);
}

// Runs one step, failing it with `what` when it outlives its bound.
async function bounded(what, ms, work) {
    let timer;
    const timeout = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new ProbeFailure(`${what} timed out after ${ms / 1000} s.`)), ms);
    });
    try {
        return await Promise.race([work(), timeout]);
    } finally {
        clearTimeout(timer);
    }
}

function trimSlash(url) {
    return url.replace(/\/+$/, '');
}

async function checkApi() {
    const url = `${trimSlash(apiBase)}/models`;
    let response;
    try {
        response = await bounded(`GET ${url}`, STEP_TIMEOUT_MS, () =>
            fetch(url, {
                headers: { Authorization: `Bearer ${apiKey}` },
                signal: AbortSignal.timeout(STEP_TIMEOUT_MS),
            }));
    } catch (error) {
        if (error instanceof ProbeFailure) throw error;
        throw new ProbeFailure(`Gateway API unreachable: GET ${url} failed: ${error.cause?.message ?? error.message}`);
    }
    const body = await response.text();
    if (response.status === 401 || response.status === 403)
        throw new ProbeFailure(`Gateway API refused the bearer: GET ${url} returned HTTP ${response.status}.`);
    if (!response.ok) throw new ProbeFailure(`Gateway API failed: GET ${url} returned HTTP ${response.status}.`);
    let models;
    try {
        models = JSON.parse(body).data;
    } catch {
        models = undefined;
    }
    if (!Array.isArray(models)) throw new ProbeFailure(`Gateway API answered GET ${url} without a model list.`);
    say(`API: GET ${url} listed ${models.length} model(s).`);
    return models.length;
}

function describeMcpError(step, error) {
    if (error instanceof ProbeFailure) return error;
    const status = error?.code;
    if (status === 401 || status === 403)
        return new ProbeFailure(`MCP server refused the bearer at ${mcpUrl} (HTTP ${status}) during ${step}.`);
    const reason = error?.cause?.message ?? error?.message ?? String(error);
    return new ProbeFailure(`MCP ${step} at ${mcpUrl} failed: ${reason}`);
}

function resultText(result) {
    return (result?.content ?? [])
        .filter((item) => item?.type === 'text')
        .map((item) => item.text)
        .join('\n');
}

// Calls one tool; a result the server flags as an error, or whose text
// reports a failure, fails the step.
async function callTool(client, name, args, bound = STEP_TIMEOUT_MS) {
    let result;
    try {
        result = await bounded(`MCP tool ${name}`, bound, () =>
            client.callTool({ name, arguments: args }, undefined, { timeout: bound }));
    } catch (error) {
        throw describeMcpError(`tool ${name}`, error);
    }
    const text = resultText(result);
    const upper = text.toUpperCase();
    if (result?.isError || upper.includes('"STATUS":"FAILED"') || upper.includes('ERROR EXECUTING TOOL'))
        throw new ProbeFailure(`MCP tool ${name} failed: ${text || 'no text in its result'}`);
    return text;
}

// A path as one sh word.
function shellQuote(text) {
    return `'${text.split("'").join(`'\\''`)}'`;
}

async function checkMcp() {
    const client = new Client({ name: 'mardotel-mcp-probe', version: '1.0.0' });
    const transport = new StreamableHTTPClientTransport(new URL(mcpUrl), {
        requestInit: { headers: { Authorization: `Bearer ${apiKey}` } },
    });
    try {
        try {
            await bounded('MCP initialize', STEP_TIMEOUT_MS, () =>
                client.connect(transport, { timeout: STEP_TIMEOUT_MS }));
        } catch (error) {
            throw describeMcpError('initialize', error);
        }
        const server = client.getServerVersion();
        say(`MCP: initialized with ${server?.name ?? 'an unnamed server'} ${server?.version ?? ''}.`);

        let listed;
        try {
            listed = await bounded('MCP tools/list', STEP_TIMEOUT_MS, () =>
                client.listTools(undefined, { timeout: STEP_TIMEOUT_MS }));
        } catch (error) {
            throw describeMcpError('tools/list', error);
        }
        const names = new Set((listed?.tools ?? []).map((tool) => tool.name));
        const missing = [WRITE_TOOL, READ_TOOL, COMMAND_TOOL].filter((name) => !names.has(name));
        if (missing.length > 0)
            throw new ProbeFailure(`MCP server at ${mcpUrl} lacks the tool(s): ${missing.join(', ')}.`);
        say(`MCP: tools/list named ${names.size} tool(s), the three probed among them.`);

        const scratch = path.resolve(outDir, 'mcp_scratch');
        mkdirSync(scratch, { recursive: true });
        const tokenFile = path.join(scratch, 'probe_token.txt');
        const token = `MARDOTEL_MCP_PROBE_${randomBytes(8).toString('hex').toUpperCase()}`;

        await callTool(client, WRITE_TOOL, {
            path: tokenFile, text: token, encoding: 'utf8', line_endings: 'LF', create_dirs: 'true',
            overwrite: 'true',
        });
        say(`MCP: ${WRITE_TOOL} wrote the token to ${tokenFile}.`);

        const read = await callTool(client, READ_TOOL, { path: tokenFile });
        if (!read.includes(token))
            throw new ProbeFailure(`MCP tool ${READ_TOOL} did not give back the token written to ${tokenFile}.`);
        say(`MCP: ${READ_TOOL} gave the token back.`);

        const commandBound = COMMAND_TIMEOUT_MS + 5000;
        const marker = `MARDOTEL_MCP_COMMAND_${token.slice(-16)}`;
        const ran = await callTool(client, COMMAND_TOOL, {
            command: `cd ${shellQuote(scratch)} && echo ${marker}`, timeout_ms: COMMAND_TIMEOUT_MS,
            use_shell: 'true',
        }, commandBound);
        if (!ran.includes(marker))
            throw new ProbeFailure(`MCP tool ${COMMAND_TOOL} ran no command: its output lacks ${marker}.`);
        say(`MCP: ${COMMAND_TOOL} ran a command.`);

        const verified = await callTool(client, COMMAND_TOOL, {
            command: `grep -F -x -q ${shellQuote(token)} ${shellQuote(tokenFile)} && echo VERIFIED=${token}`,
            timeout_ms: COMMAND_TIMEOUT_MS, use_shell: 'true',
        }, commandBound);
        if (!verified.includes(`VERIFIED=${token}`))
            throw new ProbeFailure(`The check command did not find the token in ${tokenFile}.`);
        say(`MCP: the check command verified ${tokenFile}.`);
        return names.size;
    } finally {
        // Closing only ends the client's side; a slow server cannot hold the probe.
        await bounded('MCP close', 2000, () => client.close()).catch(() => {});
    }
}

async function main() {
    if (!mcpUrl || !apiBase || !outDir) {
        process.stderr.write('usage: node mardotel_tavenrix_mcp_probe.mjs <mcp url> <api base url> <out dir>\n');
        process.exit(2);
    }
    const watchdog = setTimeout(() => {
        writeResult(false, `The MCP probe did not finish within ${WHOLE_PROBE_MS / 1000} s.`);
        process.exit(1);
    }, WHOLE_PROBE_MS);
    let passed = false;
    try {
        if (apiKey.trim() === '')
            throw new ProbeFailure('No gateway API key: set the Tavenrix provider\'s API key in the settings.');
        const models = await checkApi();
        const tools = await checkMcp();
        writeResult(true, `API listed ${models} model(s); MCP listed ${tools} tool(s); write, read, command `
            + 'and check passed.');
        passed = true;
    } catch (error) {
        const message = error instanceof ProbeFailure ? error.message : `MCP probe failed: ${error?.message ?? error}`;
        writeResult(false, message);
    } finally {
        clearTimeout(watchdog);
    }
    process.exit(passed ? 0 : 1);
}

await main();
