// The peer of the tool bridge benchmark: a bare MCP SDK client. Reads the
// calls ([{name, arguments}, ...]) from the JSON file argv[3] and makes them
// on one connection to argv[2], the bearer in MARDOTEL_MCP_API_KEY; exits 1
// at the first tool error.
import { readFileSync } from 'node:fs';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const [url, callsFile] = process.argv.slice(2);
const calls = JSON.parse(readFileSync(callsFile, 'utf8'));
const client = new Client({ name: 'bench-peer', version: '1.0.0' });
const transport = new StreamableHTTPClientTransport(new URL(url), {
    requestInit: { headers: { Authorization: `Bearer ${process.env.MARDOTEL_MCP_API_KEY}` } },
});
await client.connect(transport);
let code = 0;
for (const call of calls) {
    const result = await client.callTool(call);
    if (result?.isError) code = 1;
}
await client.close();
process.exit(code);
